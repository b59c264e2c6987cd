# Shared by scripts/run and scripts/test: Debian packages and the build.
# shellcheck shell=bash

# What building the programs needs.
BUILD_PACKAGES=(
  cmake g++ make pkg-config
  libicu-dev
  libzip-dev libxml2-dev nlohmann-json3-dev
  scdoc
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6svg6
  fonts-dejavu-core
)

# What the tests and benchmarks need on top.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool xclip openbox imagemagick
  libx11-dev libxext-dev libxtst-dev
  qt6-gtk-platformtheme
  desktop-file-utils appstream dpkg-dev file lintian man-db groff-base
  hyperfine time
)

# The SARIF validator the tests run, from the npm registry, installed into
# the build folder.
NPM_PREFIX=build/npm
NPM_TEST_PACKAGES=(@microsoft/sarif-multitool-linux@5.7.0)

# Installs the npm packages the tests use, unless they are there. Debian's
# npm only where no npm is on the machine: one that came with Node.js
# already serves.
ensure_npm_packages() {
  [[ -x $NPM_PREFIX/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool ]] && return 0
  command -v npm >/dev/null || ensure_packages npm
  echo "Installing from npm: ${NPM_TEST_PACKAGES[*]}"
  npm install --prefix "$NPM_PREFIX" --no-audit --no-fund --loglevel=error "${NPM_TEST_PACKAGES[@]}" >/dev/null
}

# Installs whichever of the named Debian packages are missing; nothing when
# all are present. Uses sudo when not root.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

jobs() { nproc 2>/dev/null || echo 2; }
