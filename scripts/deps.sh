#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Only what is missing is installed; a machine that has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgbm-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev liblcms2-dev libexiv2-dev libheif-dev libheif-examples libgs-common
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  qt6-webengine-dev qt6-multimedia-dev gstreamer1.0-libav gstreamer1.0-plugins-good ffmpeg
  qt6-image-formats-plugins qt6-l10n-tools
  xvfb xauth xdotool imagemagick fonts-noto-core fonts-lato xdg-utils
  libimage-exiftool-perl
  desktop-file-utils appstream dpkg-dev lintian man-db
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
