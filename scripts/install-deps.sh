#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Idempotent: checks first and does nothing when everything is present.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config git
  # compiler cache and a fast linker (used when present)
  ccache mold
  # media libraries
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev
  libswscale-dev libswresample-dev libavdevice-dev
  # data, drawing and windowing
  libxml2-dev libfreetype-dev libsdl1.2-dev libcairo2-dev libpango1.0-dev libx11-dev libxext-dev
  libpulse-dev libstb-dev zlib1g-dev liblcms2-dev fontconfig fonts-liberation fonts-dejavu-core
  # file lists sorted by the user's collation
  libicu-dev
  # names in CJK scripts and emoji are shown, not boxes
  fonts-noto-cjk fonts-noto-color-emoji
  # network and crypto
  libcurl4-openssl-dev libssl-dev nettle-dev
  # JSON answers of the account service (header-only)
  nlohmann-json3-dev
  # real optical drives of the disc SDK stand-in
  libburn-dev
  # audio decoders and effects used by the player library
  liba52-0.7.4-dev libdca-dev libflac-dev libsoundtouch-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb x11-utils xdotool openbox
  libdvdread-dev libdvdnav-dev lsdvd xorriso libjpeg-dev libxres-dev openssl
  # the end-to-end road: XTest input, a GTK 3 window as the file manager's drag source, OCR
  libxtst-dev
  python3-gi
  gir1.2-gtk-3.0
  tesseract-ocr
  tesseract-ocr-eng
  # the sound output's test runs a private sound server
  pulseaudio
  # disc images read back by other programs (isoinfo, 7-Zip, udfinfo)
  genisoimage 7zip udftools
  # the DVD command language's parser generator
  bison
  # the skin picture generator (scripts/draw-skin.py)
  python3-pil
  # the player's language table (scripts/make-language-table.py) and its test
  iso-codes
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
