#!/usr/bin/env bash
# Installs the Debian packages that Torvalin needs to build, test and run,
# and only those that are missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # GUI
  qt6-base-dev libgl-dev libqcustomplot-dev xvfb xauth
  # the window closed from outside in its tests, and X properties read
  xdotool x11-utils
  # the figure files' font, loaded from its files
  fonts-dejavu-core
  # configuration, logging
  libyaml-cpp-dev libspdlog-dev libfmt-dev
  # worker-process pool messages
  nlohmann-json3-dev
  # workbooks
  libxlsxwriter-dev libminizip-dev libpugixml-dev zlib1g-dev libisal-dev
  # constraint-based modelling
  libglpk-dev libsbml5-dev libxml2-dev
  # ODE solvers, dense linear algebra, run snapshot
  libsundials-dev libeigen3-dev libhdf5-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl python-cobra-data hdf5-tools
  # a decimal-comma locale built by the window's locale test
  locales
  # fuzzing
  clang libclang-rt-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: missing packages and neither root nor sudo: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
