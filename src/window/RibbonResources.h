#pragma once

// Registers the pictures of the ribbon's toolbars once.
void initRibbonResources();
