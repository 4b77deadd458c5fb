# Sourced by the build scripts: `need PACKAGE...` installs the Debian packages
# that are missing (as root, or through sudo), after an apt-get update.
# Every Linux build configures the kvo tool, so the libraries it links
# (sound files, rate conversion, pictures, its option parser) are always
# needed; `kvo studio` is built with the HTTP server and JSON headers when
# they are there.
kvo_tool_packages=(pkg-config libsndfile1-dev libsoxr-dev libcairo2-dev libcli11-dev
                   libcpp-httplib-dev nlohmann-json3-dev)
need() {
  local missing=()
  for p in "$@" "${kvo_tool_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
