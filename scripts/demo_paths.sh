# Sourced by the demo scripts once root (the checkout) is set, with their first
# argument: sets build, the build directory (default build/; a relative one is
# taken from the checkout), and demo, the demo's directory (VX3_DEMO_DIR, default
# demo/ of the checkout).
build=${1:-build}
case $build in
/*) ;;
*) build=$root/$build ;;
esac
demo=${VX3_DEMO_DIR:-$root/demo}
