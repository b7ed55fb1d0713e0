# Sourced by the package tests: fresh Debian 12 roots, and the packages of dist/ offered
# to apt in them as a local repository.

# Installs the host's Debian packages named that are missing.
host_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q ' installed$' || missing+=("$package")
  done
  [ ${#missing[@]} = 0 ] && return
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
}

# bookworm_base TAR PACKAGES: a minimal Debian 12 root with PACKAGES (comma-separated) as
# TAR, made with debootstrap unless TAR exists.
bookworm_base() {
  local tar=$1 staging
  [ -f "$tar" ] && return
  mkdir -p "$(dirname "$tar")"
  staging=$(mktemp -d "$(dirname "$tar")/root.XXXXXX")
  debootstrap --variant=minbase --include="$2" bookworm "$staging" http://deb.debian.org/debian
  # As the installer sets it up: updates and security fixes as well.
  cat >"$staging/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  tar -C "$staging" -cf "$tar.part" .
  rm -rf --one-file-system "$staging"
  mv "$tar.part" "$tar"
}

# offer_packages ROOT DIST VERSION: the packages of DIST at VERSION (debug symbols left out)
# in ROOT's /var/local/debs, a repository its apt knows, so that installing one of them
# brings those it needs.
offer_packages() {
  local repository=$1/var/local/debs
  mkdir -p "$repository"
  find "$2" -maxdepth 1 -name "*_$3_*.deb" ! -name '*-dbgsym_*' -exec cp -t "$repository" {} +
  (cd "$repository" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
  echo 'deb [trusted=yes] file:/var/local/debs ./' >"$1/etc/apt/sources.list.d/local-debs.list"
}

# package_holding REPOSITORY PATH: the package file of REPOSITORY that installs PATH.
package_holding() {
  local deb
  for deb in "$1"/*.deb; do
    if dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx ".$2"; then
      basename "$deb"
      return
    fi
  done
  return 1
}
