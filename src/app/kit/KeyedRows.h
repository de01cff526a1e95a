#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvelle
{

/// The row widgets of a list, kept by their item's key across refreshes, so a row the user is
/// pointing at or typing in stays the same widget when the list is redrawn.
template <typename Row> class KeyedRows
{
public:
    /// Brings the rows in line with `items` (the first of equal keys wins): kept rows are
    /// updated with `update(row, item)`, missing ones made with `make(item)`, the rest deleted.
    /// Returns the rows in the items' order.
    template <typename Item, typename Key, typename Make, typename Update>
    std::vector<Row*> sync(const std::vector<Item>& items, Key key, Make make, Update update)
    {
        std::map<std::string, Row*> kept;
        std::vector<Row*> order;
        for (const Item& item : items) {
            const std::string id = key(item);
            if (kept.count(id))
                continue;
            Row* row = nullptr;
            if (const auto it = m_rows.find(id); it != m_rows.end()) {
                row = it->second;
                m_rows.erase(it);
                update(*row, item);
            } else {
                row = make(item);
            }
            kept.emplace(id, row);
            order.push_back(row);
        }
        for (auto& [id, row] : m_rows)
            delete row;
        m_rows = std::move(kept);
        return order;
    }

private:
    std::map<std::string, Row*> m_rows;
};

} // namespace corvelle
