#!/usr/bin/env bash
# Installs what a fresh machine lacks: Debian packages (apt-get, as root or
# through sudo), Node.js and npm from Debian when there are none, and the
# page's npm packages (npm ci). A Node.js older than the page's tools need is
# refused with the version they need: nothing is fetched from outside Debian
# and npm. Quick when nothing is missing, so `make run` and `make test` call
# it every time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-requis.sh

PACKAGES=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libsqlite3-dev libzstd-dev zstd libbrotli-dev nlohmann-json3-dev libgtest-dev
  xvfb xauth x11-utils xclip dbus-daemon dbus-x11 fonts-dejavu-core
  libqpdf-dev qpdf poppler-utils unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm are looked for as commands, not as Debian packages: a
# Node.js installed otherwise (its own npm included) is used as it is.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installation des paquets manquants : ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

version_node="$(node --version 2>/dev/null || echo inconnue)"
if ! node_convient "$version_node"; then
  echo "Node.js $version_node est trop ancien pour les outils de la page (Vite) : il faut Node.js $NODE_REQUIS." >&2
  echo "Installe une version récente de Node.js, puis relance." >&2
  exit 1
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.velunara-installed
  if [ ! -f "$stamp" ] || [ web/package-lock.json -nt "$stamp" ]; then
    (cd web && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
