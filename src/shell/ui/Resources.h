#pragma once

namespace mervalo {
// Registers the compiled-in pictures (the library is static, so nothing else pulls them in).
void InitResources();
}  // namespace mervalo
