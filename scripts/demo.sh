#!/usr/bin/env bash
# Starts vx3sim in demo/ and runs orvik on it; leaving orvik ends the simulator.
set -eu
build=${1:-build}
echo "demo: not ready yet"
