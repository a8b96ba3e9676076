# SPDX-License-Identifier: MIT
# Sourced by the packaging scripts: the upstream version and its release
# date, as CMakeLists.txt gives them, and the upstream part of a Debian
# version.

# The version in CMakeLists.txt's project(), such as 0.1.0.
lp_upstream_version() {
  sed -n 's/^project(lumapraxis VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt
}

# The release date in CMakeLists.txt, as YYYY-MM-DD.
lp_release_date() {
  sed -n 's/^set(LP_RELEASE_DATE \([0-9-]*\))$/\1/p' CMakeLists.txt
}

# The upstream version within a Debian version: no epoch ("1:"), no
# Debian revision (the part after the last "-": "1", "1+b1", "0.1",
# "1~bpo12+1", "1+deb12u1").
lp_upstream_of() {
  local v=${1#*:}
  echo "${v%-*}"
}
