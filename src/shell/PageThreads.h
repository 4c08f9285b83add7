#pragma once
// The page threads the terminal's measurement log starts with its loop: the live chart's and
// the reports'. The acquisition knows them only by their interfaces.

#include "acquisition/MeasureLog.h"

namespace mervalo {

void AddPageThreads(TMeasureLogEnv &env);

}  // namespace mervalo
