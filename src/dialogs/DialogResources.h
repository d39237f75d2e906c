#pragma once

// Registers the dialogs' pictures (tip and question icons, crop cursor); safe to call often.
void initDialogResources();
