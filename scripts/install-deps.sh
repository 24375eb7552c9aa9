#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and benchmark (as root,
# or through sudo when run by another user).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake pkg-config python3 \
  zlib1g-dev libdeflate-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
  qt6-base-dev libgl-dev \
  xvfb xauth fonts-dejavu-core
