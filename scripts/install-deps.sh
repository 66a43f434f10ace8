#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests use, when one is missing.
# Safe to run again: it only calls apt-get when something is not installed yet.
set -euo pipefail

packages=(
  cmake g++ make          # the build
  libgtest-dev libgmock-dev  # unit tests
  tmux python3            # end-to-end tests (terminal driving, test runner)
  groff-base              # the manual page check
  dpkg-dev fakeroot       # make deb (dpkg-shlibdeps)
  zlib1g-dev gzip pigz zstd zip   # benchmarks compare against these
  unzip arj lhasa jlha-utils default-jre-headless  # ZIP, ARJ and LHA archives in the shell (lha: jlha-utils, Java)
  libbenchmark-dev
  clang libclang-rt-14-dev   # libFuzzer targets (make fuzz)
  bcc bin86 elks-libc nasm   # the MS-DOS self-extractor module (16-bit C, ld86, libdos.a)
  dosbox                  # its tests run it under DOSBox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  echo "Installing: ${missing[*]}"
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages (install them as root): ${missing[*]}" >&2
fi
