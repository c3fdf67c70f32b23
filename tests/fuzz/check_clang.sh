#!/usr/bin/env bash
# The fuzz build needs clang with its libFuzzer runtime; says how to get them.
set -eu
if command -v clang++ >/dev/null &&
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  exit 0
fi
echo "The fuzz targets need clang with libFuzzer. Run:"
echo "  sudo apt-get install -y clang"
exit 1
