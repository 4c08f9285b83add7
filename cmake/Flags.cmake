# Compile flags every target of ours shares.
add_library(mervalo_flags INTERFACE)
target_compile_features(mervalo_flags INTERFACE cxx_std_20)
target_compile_options(mervalo_flags INTERFACE
  -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(mervalo_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_USE_QSTRINGBUILDER QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  MERVALO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  MERVALO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  MERVALO_VERSION_RELEASE=${PROJECT_VERSION_PATCH}
  MERVALO_VERSION_BUILD=${PROJECT_VERSION_TWEAK})
