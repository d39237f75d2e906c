#pragma once

// Registers the watermark dialogs' pictures; safe to call often.
void initProtectionResources();
