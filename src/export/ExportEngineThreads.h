// The converter threads of the formats the engine writes from the saved file.
#pragma once

#include "export/ExportInterface.h"

// Word (.docx), keeping the page layout.
class ExportToWord : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToWord() override;

protected:
    void run() override;
};

// Excel (.xlsx), one sheet per page.
class ExportToExcel : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToExcel() override;

protected:
    void run() override;
};

// PowerPoint (.pptx), one slide per page.
class ExportToPowerPoint : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToPowerPoint() override;

protected:
    void run() override;
};

// Plain text (.txt).
class ExportToText : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToText() override;

protected:
    void run() override;
};

// PDF/A-2b (.pdf).
class ExportToPdfa : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToPdfa() override;

protected:
    void run() override;
};

// EPUB (.epub) with the pages' pictures.
class ExportToEpub : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToEpub() override;

protected:
    void run() override;
};

// RTF (.rtf) with the pages' pictures.
class ExportToRtf : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToRtf() override;

protected:
    void run() override;
};

// HTML, written into the folder that holds the output path.
class ExportToHtml : public ExportInterface {
    Q_OBJECT
public:
    using ExportInterface::ExportInterface;
    ~ExportToHtml() override;

protected:
    void run() override;
};
