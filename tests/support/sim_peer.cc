#include "tests/support/sim_peer.h"
