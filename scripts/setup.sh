#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian 12).
set -euo pipefail

packages=(g++ cmake ninja-build ccache libgtest-dev libgmock-dev liblapack-dev nlohmann-json3-dev
          python3 python3-iapws clang libclang-rt-14-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
