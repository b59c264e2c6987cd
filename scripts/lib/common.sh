# Shared by scripts/run and scripts/test: Debian packages and the build.
# shellcheck shell=bash

# What building the programs needs.
BUILD_PACKAGES=(
  cmake g++ make pkg-config
  libicu-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6svg6
  fonts-dejavu-core
)

# What the tests and benchmarks need on top.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool xclip openbox imagemagick
  qt6-gtk-platformtheme
  desktop-file-utils appstream dpkg-dev file
  hyperfine time
)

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
