#pragma once

// Registers the side panels' pictures (":/NavigationWidgets/..."); safe to call often.
void initPanelResources();
