// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_order.h"

#include "strutil.h"

#include <glib.h>

#include <algorithm>
#include <numeric>

namespace page_order {

std::string folded(const std::string& text) {
    if (text.empty()) return "";
    gchar* normal = g_utf8_normalize(text.c_str(), static_cast<gssize>(text.size()), G_NORMALIZE_ALL);
    if (!normal) return text; // not UTF-8: compared as it is
    gchar* fold = g_utf8_casefold(normal, -1);
    std::string out = fold ? fold : normal;
    g_free(fold);
    g_free(normal);
    return out;
}

bool finds(const Item& it, const std::string& folded_search) {
    if (folded_search.empty()) return true;
    return folded(it.name).find(folded_search) != std::string::npos ||
           folded(it.path).find(folded_search) != std::string::npos;
}

namespace {

// The time an item's age counts from; 0 when unknown.
time_t reference_of(const Item& it) { return it.age_reference > 0 ? it.age_reference : std::max<time_t>(it.modified, 0); }

// The key names sort by: folded, without accents, so that "Élan" sorts with "elan" whatever the
// locale; su::natural_less then takes numbers by their value, as file managers do.
std::string name_key(const Item& it) {
    const std::string f = folded(it.name);
    gchar* parts = g_utf8_normalize(f.c_str(), static_cast<gssize>(f.size()), G_NORMALIZE_NFD);
    if (!parts) return f;
    std::string out;
    for (const gchar* c = parts; *c; c = g_utf8_next_char(c))
        if (!g_unichar_ismark(g_utf8_get_char(c))) out.append(c, static_cast<size_t>(g_utf8_next_char(c) - c));
    g_free(parts);
    return out;
}

} // namespace

std::vector<size_t> rows_of(const std::vector<Item>& items, const View& view) {
    const std::string search = folded(view.search);
    std::vector<size_t> rows;
    rows.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        if (finds(items[k], search)) rows.push_back(k);
    switch (view.sort) {
    case Sort::Size: break; // the list's own order: the scan and every change keep it largest first
    case Sort::Name: {
        std::vector<std::string> keys(items.size());
        for (size_t k : rows) keys[k] = name_key(items[k]);
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return su::natural_less(keys[a], keys[b]); });
        break;
    }
    case Sort::Age:
        std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
            const time_t ta = reference_of(items[a]), tb = reference_of(items[b]);
            if ((ta > 0) != (tb > 0)) return ta > 0;
            return ta < tb;
        });
        break;
    }
    return rows;
}

const std::vector<size_t>& Kept::rows(const CatState& c, const View& view) {
    if (c.items_stamp != m_stamp || c.def.id != m_id || view != m_view) {
        m_rows = rows_of(c.items, view);
        const std::vector<bool> shown = listed(c.items.size(), m_rows);
        m_hidden = 0;
        for (size_t k = 0; k < c.items.size(); ++k) m_hidden += c.items[k].selected && !shown[k];
        m_stamp = c.items_stamp;
        m_id = c.def.id;
        m_view = view;
    }
    return m_rows;
}

std::vector<bool> listed(size_t count, const std::vector<size_t>& rows) {
    std::vector<bool> out(count, false);
    for (size_t k : rows)
        if (k < count) out[k] = true;
    return out;
}

} // namespace page_order
