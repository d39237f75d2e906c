/*
 * Registers the action type with Qt; call before queuing such signals.
 */
#include "document/ProgressState.h"

void registerProgressActionMetaType() { qRegisterMetaType<nsKestrum::IPDFProgress::Action>(); }
