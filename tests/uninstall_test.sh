#!/usr/bin/env bash
# Runs the README's uninstall line, as pasted, after an install into a home
# that holds nothing else and into a prefix of its own under an emptied
# folder: it removes what the install put there and the folders that it
# left empty, but no folder above the prefix, and it may run again.
#
#   bash uninstall_test.sh BUILD_FOLDER README
set -u
build=$(readlink -f "$1")
line=$(grep -m1 -F 'xargs rm -f < build/install_manifest.txt' "$2")
[[ -n $line ]] || { echo "the README holds no uninstall line"; exit 1; }

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0

# Installs into PREFIX, as the README's install line does, and runs the
# uninstall line twice from a checkout that holds the install's list, with
# HOME as given.
install_and_uninstall() {  # PREFIX HOME
  mkdir -p "$top/checkout/build"
  cmake --install "$build" --component Unspecified --prefix "$1" >/dev/null || exit 1
  # The files that it installed, as cmake --install lists them; made here,
  # since the other install tests write the component's list at the same
  # time.
  find "$1" -type f | sort > "$top/checkout/build/install_manifest.txt"
  uninstall=${line/'prefix="$HOME/.local"'/prefix=\"$1\"}
  for run in first second; do
    said=$(cd "$top/checkout" && HOME=$2 bash -ec "$uninstall" 2>&1) ||
      { echo "the $run run failed: $said"; failed=1; }
    [[ -z $said ]] || { echo "the $run run said: $said"; failed=1; }
  done
}

# A home that held nothing but what the install made.
mkdir -p "$top/users/me"
install_and_uninstall "$top/users/me/.local" "$top/users/me"
if [[ ! -d $top/users/me ]]; then
  echo "the uninstall took the home with it"; failed=1
elif [[ -n $(ls -A "$top/users/me") ]]; then
  echo "the uninstall left in the home: $(cd "$top/users/me" && find . -mindepth 1)"; failed=1
fi

# A prefix of its own, whose parent held nothing else; the line names its
# prefix first, for a user to change.
[[ $line == 'prefix="$HOME/.local"; '* ]] ||
  { echo "the uninstall line does not begin by naming its prefix: $line"; exit 1; }
mkdir -p "$top/opt"
install_and_uninstall "$top/opt/rowjitter" "$top/users/me"
[[ -d $top/opt ]] || { echo "the uninstall of a prefix of its own took its parent"; failed=1; }
[[ ! -e $top/opt/rowjitter ]] || { echo "the uninstall left: $(find "$top/opt/rowjitter")"; failed=1; }

[[ $failed == 0 ]] && echo "removed the install and its empty folders up to the prefix, twice"
exit $failed
