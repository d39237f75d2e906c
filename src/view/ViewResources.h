#pragma once

// Registers the page view's resources (tool bar icons, ":/QSS/view.qss"); safe to call often.
void initViewResources();
