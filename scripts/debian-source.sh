# Sourced by the Windows build scripts: fetches a Debian source package through deb-src entries
# made from this machine's own apt sources, with apt's state kept in a folder of ours (the
# system's apt configuration is left as it is).
#   debian_source PACKAGE VERSION DEST_DIR STATE_DIR
# unpacks PACKAGE's source (VERSION, or the newest when that version is not offered) into DEST_DIR.
debian_source() {
  local package=$1 version=$2 dest=$3 state
  state=$(realpath -m "$4")
  rm -rf "$state"
  mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/archives/partial" "$dest"
  : >"$state/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$state/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources.list.d/$(basename "$f")"
  done
  local options=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/sources.list.d"
                 -o "Dir::State::Lists=$state/lists" -o "Dir::Cache::Archives=$state/archives"
                 -o "APT::Sandbox::User=root" -qq)
  # A source that has no deb-src index is skipped; only the Debian archive's is needed.
  apt-get "${options[@]}" update || true
  (cd "$dest" && { { [ -n "$version" ] && apt-get "${options[@]}" source "$package=$version" 2>/dev/null; } ||
                   apt-get "${options[@]}" source "$package"; })
}
