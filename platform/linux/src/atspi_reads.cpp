#include "atspi_reads.h"

#include <algorithm>

namespace platform::linux_desktop::atspi {
namespace {

bool isLaidOut(const AtspiRect& rect)
{
    return rect.width > 0 && rect.height > 0 && !(rect.x == -1 && rect.y == -1);
}

}  // namespace

std::optional<AtspiRole> Reads::role(AtspiAccessible* accessible)
{
    if (hangs_.hangs(accessible))
        return std::nullopt;
    return turn_.role(accessible, [&]() -> std::optional<AtspiRole> {
        AtspiRole role = ATSPI_ROLE_INVALID;
        if (hangs_.call(accessible, [&](GError** error) { role = atspi_accessible_get_role(accessible, error); })
            && role != ATSPI_ROLE_INVALID)
            return role;
        return std::nullopt;
    });
}

std::optional<StateSet> Reads::stateSet(AtspiAccessible* accessible)
{
    AtspiStateSet* set = nullptr;
    hangs_.call(accessible, [&](GError**) { set = atspi_accessible_get_state_set(accessible); });
    if (!set)
        return std::nullopt;
    StateSet states(set);
    if (states.has(ATSPI_STATE_DEFUNCT))
        return std::nullopt;
    return states;
}

std::optional<std::string> Reads::text(AtspiAccessible* accessible, gchar* (*get)(AtspiAccessible*, GError**))
{
    gchar* text = nullptr;
    if (!hangs_.call(accessible, [&](GError** error) { text = get(accessible, error); })) {
        g_free(text);
        return std::nullopt;
    }
    return takeText(text);
}

std::optional<std::string> Reads::textContent(AtspiAccessible* accessible)
{
    AtspiText* text = interfaceOf(accessible, &atspi_accessible_get_text_iface);
    if (!text)
        return std::nullopt;
    gint count = -1;
    gchar* content = nullptr;
    const bool ok =
        hangs_.call(accessible, [&](GError** error) { count = atspi_text_get_character_count(text, error); })
        && count >= 0
        && hangs_.call(accessible, [&](GError** error) { content = atspi_text_get_text(text, 0, count, error); });
    g_object_unref(text);
    if (!ok) {
        g_free(content);
        return std::nullopt;
    }
    return takeText(content);
}

const ObjectAttributes& Reads::objectAttributes(AtspiAccessible* accessible)
{
    static const ObjectAttributes nothing;
    if (hangs_.hangs(accessible))
        return nothing;
    return turn_.attributes(accessible, [&] { return readObjectAttributes(accessible); });
}

std::optional<std::string> Reads::objectAttribute(AtspiAccessible* accessible, std::initializer_list<const char*> keys)
{
    const auto& attributes = objectAttributes(accessible);
    for (const char* key : keys) {
        auto it = attributes.find(key);
        if (it != attributes.end() && !it->second.empty())
            return it->second;
    }
    return std::nullopt;
}

const Extents& Reads::extents(AtspiAccessible* accessible)
{
    static const Extents unknown;
    if (hangs_.hangs(accessible))
        return unknown;
    return turn_.extents(accessible, [&] { return readExtents(accessible); });
}

ObjectAttributes Reads::readObjectAttributes(AtspiAccessible* accessible)
{
    GHashTable* table = nullptr;
    ObjectAttributes result;
    hangs_.call(accessible, [&](GError** error) { table = atspi_accessible_get_attributes(accessible, error); });
    if (!table)
        return result;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, table);
    while (g_hash_table_iter_next(&iter, &key, &value))
        result.emplace(validUtf8(static_cast<const char*>(key)), validUtf8(static_cast<const char*>(value)));
    g_hash_table_unref(table);
    return result;
}

Extents Reads::readExtents(AtspiAccessible* accessible)
{
    Extents result;
    AtspiComponent* component = interfaceOf(accessible, &atspi_accessible_get_component_iface);
    if (!component)
        return result;
    result.hasComponent = true;
    // Some browsers answer -1 on the first read of an object; the second read is right.
    for (int attempt = 0; attempt < 2 && !result.rect; ++attempt) {
        AtspiRect* rect = nullptr;
        if (!hangs_.call(accessible, [&](GError** error) {
                rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error);
            })) {
            g_free(rect);
            break;
        }
        if (rect && isLaidOut(*rect))
            result.rect = *rect;
        g_free(rect);
    }
    g_object_unref(component);
    return result;
}

Accessible Reads::labelledBy(AtspiAccessible* accessible)
{
    GArray* relations = nullptr;
    hangs_.call(accessible, [&](GError** error) { relations = atspi_accessible_get_relation_set(accessible, error); });
    if (!relations)
        return nullptr;
    Accessible label;
    for (guint i = 0; i < relations->len; ++i) {
        auto* relation = g_array_index(relations, AtspiRelation*, i);
        if (!label && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY
            && atspi_relation_get_n_targets(relation) > 0)
            label = adopt(atspi_relation_get_target(relation, 0));
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return label;
}

Accessible Reads::child(AtspiAccessible* parent, int index)
{
    AtspiAccessible* found = nullptr;
    hangs_.call(parent, [&](GError** error) { found = atspi_accessible_get_child_at_index(parent, index, error); });
    return adopt(found);
}

int Reads::childCount(AtspiAccessible* parent)
{
    int count = 0;
    if (!hangs_.call(parent, [&](GError** error) { count = atspi_accessible_get_child_count(parent, error); }))
        return 0;
    return std::max(count, 0);
}

Accessible Reads::parent(AtspiAccessible* accessible)
{
    AtspiAccessible* parent = nullptr;
    hangs_.call(accessible, [&](GError** error) { parent = atspi_accessible_get_parent(accessible, error); });
    return adopt(parent);
}

bool Reads::answers(AtspiAccessible* accessible)
{
    bool alive = false;
    hangs_.call(accessible, [&](GError** error) {
        const int count = atspi_accessible_get_child_count(accessible, error);
        alive = count >= 0 && !*error;
    });
    if (!alive)
        return false;
    const auto states = stateSet(accessible);
    return states && !states->has(ATSPI_STATE_DEFUNCT);
}

}  // namespace platform::linux_desktop::atspi
