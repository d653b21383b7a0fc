#include "gui/wizardbar.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kFirstBandTop = 100;
constexpr int kBandHeight = 700;
constexpr int kStripWidth = 20;
// A step's text is drawn at 15 points, smaller where the bar is too short for it, down to 8.
constexpr float kStepTextSize = 15.0f;
constexpr float kSmallestStepTextSize = 8.0f;
// The margin kept under a step's text at the bar's bottom.
constexpr int kBottomMargin = 10;

QFont StepFont(float size) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(size);
    return font;
}

}  // namespace

void CWizardStep::SetText(const QString& text) {
    if (text == m_strText) {
        return;
    }
    m_strText = text;
    if (m_pOwner != nullptr) {
        m_pOwner->update();
    }
}

void CWizardStep::SetActive(bool active) {
    if (active == m_bActive) {
        return;
    }
    m_bActive = active;
    if (m_pActivateData != nullptr && m_pfnActivate != nullptr) {
        m_pfnActivate(this, m_pActivateData);
    }
    if (m_pOwner != nullptr && m_bActive) {
        m_pOwner->update();
    }
}

CWizardBar::CWizardBar() = default;

CWizardBar::~CWizardBar() {
    for (auto& step : m_steps) {
        step.reset();
    }
    m_steps.clear();
    m_pActiveStep = nullptr;
}

std::vector<std::unique_ptr<CWizardStep>>::const_iterator CWizardBar::Find(
    CWizardStep* step) const {
    return std::find_if(m_steps.begin(), m_steps.end(),
                        [step](const auto& entry) { return entry.get() == step; });
}

bool CWizardBar::AddStep(CWizardStep* step) {
    Q_ASSERT_X(step != nullptr, "gui/wizardbar", "AddStep: null step");
    if (HasStep(step)) {
        return false;
    }
    step->m_pOwner = this;
    const bool wasEmpty = m_steps.empty();
    m_steps.emplace_back(step);
    if (wasEmpty) {
        step->SetActive(true);
        m_pActiveStep = step;
    } else if (step->IsActive()) {
        if (m_pActiveStep != nullptr) {
            m_pActiveStep->SetActive(false);
        }
        m_pActiveStep = step;
    }
    update();
    return true;
}

bool CWizardBar::RemoveStep(CWizardStep* step) {
    Q_ASSERT_X(step != nullptr, "gui/wizardbar", "RemoveStep: null step");
    const auto it = Find(step);
    if (it == m_steps.end()) {
        return false;
    }
    step->m_pOwner = nullptr;
    m_steps[static_cast<std::size_t>(it - m_steps.begin())].release();
    m_steps.erase(it);
    if (step == m_pActiveStep) {
        m_pActiveStep = m_steps.empty() ? nullptr : m_steps.front().get();
        if (m_pActiveStep != nullptr) {
            m_pActiveStep->SetActive(true);
        }
    }
    update();
    return true;
}

bool CWizardBar::SetActiveStep(CWizardStep* step) {
    Q_ASSERT_X(step != nullptr, "gui/wizardbar", "SetActiveStep: null step");
    if (!HasStep(step)) {
        return false;
    }
    CWizardStep* previous = m_pActiveStep;
    m_pActiveStep = step;
    step->SetActive(true);
    if (previous != nullptr && previous != step) {
        previous->SetActive(false);
    }
    return true;
}

bool CWizardBar::NextStep() {
    const auto it = Find(m_pActiveStep);
    if (it == m_steps.end() || it + 1 == m_steps.end()) {
        return false;
    }
    return SetActiveStep((it + 1)->get());
}

bool CWizardBar::HasStep(CWizardStep* step) const {
    Q_ASSERT_X(step != nullptr, "gui/wizardbar", "HasStep: null step");
    return Find(step) != m_steps.end();
}

CWizardStep* CWizardBar::FindStep(const QString& text) const {
    const auto it = std::find_if(m_steps.begin(), m_steps.end(),
                                 [&text](const auto& step) { return step->GetText() == text; });
    return it == m_steps.end() ? nullptr : it->get();
}

void CWizardBar::SetTitle(const QString& text) {
    if (text == m_strTitle) {
        return;
    }
    m_strTitle = text;
    update();
}

// Grey, with a 20-pixel strip at the right edge that darkens towards the edge; the gradient
// repeats every 20 pixels from x = 0.
bool CWizardBar::DrawBackground(QPainter& painter) {
    const int w = width();
    const int h = height();
    CDrawSurface surface(painter);
    surface.FillRectangle(QBrush(QColor(150, 150, 150)), 0, 0, w, h);
    const QBrush strip =
        MakeTiledGradientBrush(QRect(0, 0, kStripWidth, kStripWidth), QColor(150, 150, 150),
                               QColor(100, 100, 100), Qt::Horizontal);
    surface.FillRectangle(strip, w - kStripWidth, 0, kStripWidth, h);
    return true;
}

void CWizardBar::Draw(QPainter& painter) {
    if (!m_strTitle.isEmpty()) {
        DrawTitle(painter);
    }
    int index = 0;
    for (const auto& step : m_steps) {
        if (step == nullptr) {
            continue;
        }
        DrawStep(painter, *step, index);
        ++index;
    }
}

void CWizardBar::DrawTitle(QPainter& painter) {
    const QRect title(20, 30, width() - 40, 30);
    DrawLabelText(painter, m_strTitle, title.translated(2, 2), 10, 20.0f, true);
    DrawLabelText(painter, m_strTitle, title, 252, 20.0f, true);
}

// Step i owns the band from y = 100 + 700 i; its text starts 15 pixels lower.
QRect CWizardBar::StepBox(int index) const {
    const int top = kFirstBandTop + kBandHeight * index;
    return {20, top + 15, width() - 40, kBandHeight - 15};
}

QRectF CWizardBar::TextBounds(const QString& text, const QRect& box, float size) const {
    return QFontMetricsF(StepFont(size), this)
        .boundingRect(QRectF(box), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

// The largest size at which the text, wrapped to its band's width, ends above the bar's bottom
// margin (and its band's end).
float CWizardBar::StepTextSize(const QString& text, int index) const {
    const QRect box = StepBox(index);
    const double bottom = std::min(box.bottom(), height() - kBottomMargin);
    for (float size = kStepTextSize; size > kSmallestStepTextSize; size -= 0.5f) {
        if (TextBounds(text, box, size).bottom() <= bottom) {
            return size;
        }
    }
    return kSmallestStepTextSize;
}

QRectF CWizardBar::StepTextBounds(int index) const {
    const QString& text = m_steps.at(static_cast<std::size_t>(index))->GetText();
    return TextBounds(text, StepBox(index), StepTextSize(text, index));
}

// The step's text with a shadow, at the size that its band and the bar's height leave it.
void CWizardBar::DrawStep(QPainter& painter, const CWizardStep& step, int index) {
    if (step.GetText().isEmpty()) {
        return;
    }
    const QRect text = StepBox(index);
    const float size = StepTextSize(step.GetText(), index);
    DrawLabelText(painter, step.GetText(), text.translated(1, 1), 10, size, false);
    DrawLabelText(painter, step.GetText(), text, 252, size, false);
}

// Every click from y = 0 to 799 lands on the first step: the division truncates towards zero.
void CWizardBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int index = (static_cast<int>(event->position().y()) - kFirstBandTop) / kBandHeight;
    if (index < 0 || index >= static_cast<int>(m_steps.size())) {
        return;
    }
    CWizardStep* step = m_steps[static_cast<std::size_t>(index)].get();
    if (step == nullptr || step->IsActive()) {
        return;
    }
    SetActiveStep(step);
}
