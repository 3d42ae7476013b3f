#!/usr/bin/env bash
# Sets Orrery up on Debian 12 from a fresh clone.
#   scripts/setup.sh run    installs what is missing, builds, starts Orrery
#   scripts/setup.sh test   installs what is missing, builds, runs every test
#                           (a format check, the normal build, then a sanitizer build of the
#                           core and shapes, a random-event run of the window under the same
#                           sanitizers, and a thread sanitizer build of the scan)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in run | test) ;; *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;; esac

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libicu-dev rapidjson-dev
  libzstd-dev libre2-dev)
# ncdu, gdu and duc: the export tests check Orrery against the real tools. desktop-file-utils,
# appstream and groff-base: the check of the installed tree; dbus-daemon: a private session bus
# for the desktop portal's test.
[ "$mode" = test ] && packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang-format ncdu gdu \
  duc desktop-file-utils appstream groff-base dbus-daemon)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc)
if [ "$mode" = run ]; then
  cmake -S . -B build-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DORRERY_TESTS=OFF -DORRERY_BENCH=OFF
  cmake --build build-app -j "$jobs" --target orrery orrery-scan
  exec build-app/window/orrery
fi

# Every C++ source stays as .clang-format lays it out. Found without git, which a fresh
# system need not have: every .cpp and .h outside the build folders.
find . \( -path './build*' -o -path './.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
  -print0 | xargs -0 clang-format --dry-run --Werror
echo "format-check: clean"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

ctest --test-dir build --output-on-failure -j "$jobs"
# The folder tree, the ncdu export, layout and shape code once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRERY_SANITIZE=ON \
  -DORRERY_WINDOW=OFF -DORRERY_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The window under the same sanitizers: a seeded run of a few thousand random events (clicks,
# keys, menus, the directory list, scans started, stopped and ending meanwhile).
cmake -S . -B build-asan-window -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORRERY_SANITIZE=ON \
  -DORRERY_BENCH=OFF
cmake --build build-asan-window -j "$jobs" --target orrery_random_events_tests
ctest --test-dir build-asan-window --output-on-failure -R '^RandomEvents\.'
# The scan's, the frame renderer's and a merged chart's reading threads once more under
# ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRERY_SANITIZE_THREAD=ON \
  -DORRERY_WINDOW=OFF -DORRERY_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target orrery_tree_tests orrery_layout_tests \
  orrery_cli_tests orrery-scan orrery_chart_tests orrery_find_tests orrery_io_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(Scan|BackgroundScan|Baseline|OrreryScan|FrameRenderer|RenderWorkers|FindChart|FindFixture|FindPass|Sources|LiveChart[A-Za-z]*|Sessions/LiveChart|WalksInSteps|ParallelLayout|Disposer|ChangeChartBaselines)\.'
