#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test, fuzz, benchmark and
# package (as root, or through sudo when run by another user). help2man writes qlxbuild's
# manual page; dpkg-dev and file let CPack find the Debian package's dependencies; clang 14
# with its runtime libraries gives scripts/sanitize.sh libFuzzer, llvm 14 the symbolizer;
# clang-format 14 checks the code's layout (scripts/check-format.sh). libzip reads a zip file
# given as the data directory; expat parses XDXF sources. Qt Multimedia plays the preview's sounds through GStreamer,
# whose base and good plugins it needs to make a player at all. openbox and x11-apps (xwd)
# serve scripts/screenshots.sh.
# pybind11 and python3's headers build the Python module qlx; pytest runs its tests.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake pkg-config python3 \
  zlib1g-dev libdeflate-dev liburing-dev libzip-dev libexpat1-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
  qt6-base-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good libgl-dev \
  xvfb xauth fonts-dejavu-core openbox x11-apps \
  help2man dpkg-dev file \
  pybind11-dev python3-dev python3-pytest \
  clang-14 libclang-rt-14-dev llvm-14 clang-format-14
