/*
 * Turns the block read from the journal into a typed edit by copying its values into the item
 * itself; derived items then reach them by key, with QVariant converted to AutoSaveValue on the
 * way in and back on the way out.
 */
#include "history/AutoSaveItem.h"

const QString AutoSaveItem::kTypeKey = QStringLiteral("__Type__");

AutoSaveItem::AutoSaveItem(DocumentDetail* document, const AutoSaveBlock& block) : m_document(document)
{
    for (auto it = block.cbegin(); it != block.cend(); ++it)
        insert(it.key(), it.value());
}

AutoSaveItem::~AutoSaveItem() = default;

void AutoSaveItem::setValue(const QString& key, const QVariant& value)
{
    insert(key, AutoSaveValue::of(value));
}

void AutoSaveItem::setList(const QString& key, const QVariantList& values)
{
    insert(key, AutoSaveValue::fromVariants(values));
}

AutoSaveValue AutoSaveItem::entry(const QString& key) const
{
    return value(key);
}

QVariantList AutoSaveItem::list(const QString& key) const
{
    return value(key).toVariants();
}
