#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour sanitizers)
# into build-fuzz/ and runs each for a fixed number of inputs from its seed corpus.
# LUMETTA_FUZZ_RUNS sets how many (2000 by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; skipping the fuzz targets"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMETTA_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DLUMETTA_ONLY="pi_src;looks;fuzz" -DLUMETTA_FUZZ_RUNS="${LUMETTA_FUZZ_RUNS:-2000}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_json fuzz_image fuzz_profile fuzz_tga fuzz_look fuzz_session fuzz_demo_list fuzz_cloud_json fuzz_heif \
  fuzz_corpus bundle
cd build-fuzz
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -R '^fuzz\.' -j"$(nproc)"
