# shellcheck shell=bash
# Started as root (through sudo, say), the scripts do their work inside the tree as the user who
# owns it, so that nothing there ends up root's and the owner's next run can write everything.
# Needs $top, the tree.
tree_owner=$(stat -c %u "$top")

as_owner() {
  if [ "$(id -u)" -ne 0 ] || [ "$tree_owner" -eq 0 ]; then
    "$@"
  else
    runuser -u "$(id -nu "$tree_owner")" -- "$@"
  fi
}

# Runs the calling script again as the tree's owner when root runs it in another user's tree.
continue_as_owner() {
  if [ "$(id -u)" -eq 0 ] && [ "$tree_owner" -ne 0 ]; then
    exec runuser -u "$(id -nu "$tree_owner")" -- "$@"
  fi
}
