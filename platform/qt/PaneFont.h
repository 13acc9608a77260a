#pragma once

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace tavrel {

// Every character the text pane can show, each once: the printable ASCII
// characters and the placeholder of all other bytes.
QString TextPaneCharacters();

// True when each of `characters` takes exactly the room of the others in
// `font`. A font may call itself proportional and still space these evenly
// (Noto Sans Mono does), or the other way round; the measure decides.
bool HasEqualAdvances(const QFont& font, const QString& characters);

// The first of `candidates` that spaces `characters` evenly; none when no
// candidate does.
std::optional<QFont> FirstEvenFont(const std::vector<QFont>& candidates, const QString& characters);

// The text pane's font at `pointSize`: the desktop's monospace font when it
// spaces the pane's characters evenly, else the first installed font that
// does, so that the pane's 16 characters a line stand under the grid's 16
// columns on any desktop.
QFont TextPaneFont(qreal pointSize);

// The room one line takes in a plain-text pane in `font`: its line spacing,
// rounded up to whole pixels as the pane lays its lines out.
int PaneLineStep(const QFont& font);

// `font` at the largest size whose line step is at most `step` pixels, so
// that the pane's lines keep to rows of that height (the hex grid's).
QFont FontForLineStep(QFont font, int step);

}  // namespace tavrel
