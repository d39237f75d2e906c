// OFD custom tags: the semantic tree of a document, whose leaves name page objects. The node,
// data and collection classes below are the ones callers edit in place (their vectors and
// members directly); the engine builds the trees it hands out from them and reads any other
// implementation only through the interfaces.
#pragma once

#include "collection.h"
#include "values.h"

#include <cstdint>
#include <vector>

namespace nsKestrum {

// One tagged page object.
class IOFDCustomTagData : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x01)
    // 0-based page index (never an OFD page ID).
    virtual int64_t GetPageId() = 0;
    // The object's "OFDCustom" id, that is its OFD ID.
    virtual int64_t GetObjectId() = 0;
};

using IOFDCustomTagDataList = IPDFReadOnlyCollection<IOFDCustomTagData*>;

class IOFDCustomTagNode : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x02)
    // The element name, namespace prefix kept; null reads "".
    virtual IPDFWideString* GetName() = 0;
    virtual void SetName(IPDFWideString* name) = 0;
    // 1 branch, 2 leaf.
    virtual int GetNodeType() = 0;
};

using IOFDCustomTagNodeList = IPDFReadOnlyCollection<IOFDCustomTagNode*>;

class IOFDCustomTagBranch : public IOFDCustomTagNode {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x03)
    // The children in order; null when the branch has none.
    virtual IOFDCustomTagNodeList* GetChildren() = 0;
};

class IOFDCustomTagLeaf : public IOFDCustomTagNode {
public:
    KESTRUM_IID(0x6c2e9b14, 0x8a70, 0x4d3e, 0xb1, 0x5f, 0x20, 0x9c, 0x4e, 0x77, 0x01, 0x04)
    // The tagged objects in order; null when the leaf has none.
    virtual IOFDCustomTagDataList* GetDatas() = 0;
};

} // namespace nsKestrum

namespace nsPdfProtocol {

// Element identifiers of the node and data collections: sixteen zero bytes.
struct OFDCustomTagNodesGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};
struct OFDCustomTagDatasGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};

using OFDCustomTagNodes =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDCustomTagNodeList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>>,
                                          OFDCustomTagNodesGUID>;
using OFDCustomTagDatas =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDCustomTagDataList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagData>>,
                                          OFDCustomTagDatasGUID>;

class OFDCustomTagDataRealize : public nsKestrum::CPdfUnknown<nsKestrum::IOFDCustomTagData> {
public:
    OFDCustomTagDataRealize(int64_t pageId, int64_t objectId) : m_pageId(pageId), m_objectId(objectId) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    int64_t GetPageId() override { return m_pageId; }
    int64_t GetObjectId() override { return m_objectId; }

private:
    int64_t m_pageId;
    int64_t m_objectId;
};

// The name shared by both node kinds.
template <class I>
class TOFDCustomTagNodeRealize : public nsKestrum::CPdfUnknown<I> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    nsKestrum::IPDFWideString* GetName() override
    {
        if (name)
            name->AddRef();
        return name.get();
    }
    void SetName(nsKestrum::IPDFWideString* value) override { name = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString>(value, true); }

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> name;
};

class OFDCustomTagBranchRealize : public TOFDCustomTagNodeRealize<nsKestrum::IOFDCustomTagBranch> {
public:
    int GetNodeType() override { return 1; }
    nsKestrum::IOFDCustomTagNodeList* GetChildren() override
    {
        if (children)
            children->AddRef();
        return children.get();
    }

    nsKestrum::PdfAutoPtr<OFDCustomTagNodes> children;
};

class OFDCustomTagLeafRealize : public TOFDCustomTagNodeRealize<nsKestrum::IOFDCustomTagLeaf> {
public:
    int GetNodeType() override { return 2; }
    nsKestrum::IOFDCustomTagDataList* GetDatas() override
    {
        if (datas)
            datas->AddRef();
        return datas.get();
    }

    nsKestrum::PdfAutoPtr<OFDCustomTagDatas> datas;
};

} // namespace nsPdfProtocol
