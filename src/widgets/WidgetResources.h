#pragma once

// Registers the widget kit's resources (icons, ":/QSS/widgets.qss"); safe to call often.
void initWidgetResources();
