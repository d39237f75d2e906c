#pragma once

// Registers the page dialogs' pictures (tip icon, crop cursor); safe to call often.
void initDialogResources();
