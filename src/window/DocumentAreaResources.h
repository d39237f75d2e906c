#pragma once

// Registers the document area's resources (side bar icons, ":/QSS/documentarea.qss"); safe to
// call often.
void initDocumentAreaResources();
