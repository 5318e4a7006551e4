#!/usr/bin/env bash
# The sanitizer runs of the test command: AddressSanitizer with
# UndefinedBehaviorSanitizer over every test, ThreadSanitizer over the
# listener, the server module, the pool and the end-to-end tests. A report
# fails its test: ASan and UBSan end the program at once, TSan at its end
# (exit code 66); the only suppressions are the reasoned ones in sanitizers/.
# Prints each run's time and test count.
#
#   scripts/test-sanitizers.sh            # both
#   scripts/test-sanitizers.sh asan|tsan  # one
#
# Run by scripts/test.sh, which has installed the packages and started the
# Firebird server (VORN_TEST_FB_SERVER) for the remote-mode tests.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=("$@")
[ "${#runs[@]}" -gt 0 ] || runs=(asan tsan)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The tests of the tsan run, by their ctest labels.
tsan_labels='^(vorn_http|vorn_protocol_server|vorn_pool|e2e)$'
tsan_targets=(vorn_http_tests vorn_protocol_server_tests vorn_pool_tests vorn_e2e_tests vorn-call)

for run in "${runs[@]}"; do
  build="build/$run"
  start=$(date +%s)
  cmake --preset "$run" "${launcher[@]}" >/dev/null
  case "$run" in
    asan)
      cmake --build "$build" -j "$(nproc)"
      selection=()
      ;;
    tsan)
      cmake --build "$build" -j "$(nproc)" --target "${tsan_targets[@]}"
      selection=(-L "$tsan_labels")
      ;;
    *)
      echo "test-sanitizers.sh: unknown run '$run' (asan or tsan)" >&2
      exit 2
      ;;
  esac
  built=$(date +%s)
  # The checked programs run several times slower: more time per test.
  status=0
  ctest --test-dir "$build" "${selection[@]}" --output-on-failure -j 2 --timeout 1500 \
    >"$build/ctest.log" 2>&1 || status=$?
  end=$(date +%s)
  grep -E '^[0-9]+% tests passed|tests failed out of' "$build/ctest.log" || true
  reports=$(grep -cE '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer:|SUMMARY: (Address|Undefined|Leak|Thread)Sanitizer)|runtime error: ' \
    "$build/ctest.log" || true)
  echo "test-sanitizers.sh: $run: build $((built - start)) s, tests $((end - built)) s, sanitizer reports: $reports"
  if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    grep -B2 -A40 -E '==ERROR: |WARNING: ThreadSanitizer:|runtime error: |\*\*\*Failed|\*\*\*Exception|Timeout' \
      "$build/ctest.log" | head -400 >&2 || true
    echo "test-sanitizers.sh: $run failed (whole log: $build/ctest.log)" >&2
    exit 1
  fi
done
