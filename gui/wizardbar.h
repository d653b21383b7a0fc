// The workflow step bar: the grey strip on the left of the main dialog. It holds an ordered list
// of steps, draws every step's text in a band of its own and activates the step whose band is
// clicked; each change of a step's active flag is reported through the step's callback.
#pragma once

#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "gui/customctrlbase.h"

class CWizardBar;

// One workflow step. The owner of the bar allocates it; once added, the bar owns it.
class CWizardStep {
  public:
    using ActivateFn = void (*)(CWizardStep* step, void* data);

    QString GetText() const { return m_strText; }
    void SetText(const QString& text);
    bool IsActive() const { return m_bActive; }
    // Runs the callback only when the flag changes.
    void SetActive(bool active);
    void SetActivateCallback(ActivateFn fn) { m_pfnActivate = fn; }
    void SetActivateData(void* data) { m_pActivateData = data; }
    void SetPage(void* page) { m_pPage = page; }
    void* GetPage() const { return m_pPage; }

  private:
    friend class CWizardBar;

    CWizardBar* m_pOwner = nullptr;
    QString m_strText;
    bool m_bActive = false;
    void* m_pActivateData = nullptr;
    ActivateFn m_pfnActivate = nullptr;
    void* m_pPage = nullptr;
};

class CWizardBar : public CCustomCtrlBase {
  public:
    CWizardBar();
    ~CWizardBar() override;

    // Takes ownership of a step that is not yet in the bar; the first step becomes active.
    bool AddStep(CWizardStep* step);
    // Gives the step back to the caller; the first remaining step takes over if it was active.
    bool RemoveStep(CWizardStep* step);
    // The new step's callback runs before the old step's.
    bool SetActiveStep(CWizardStep* step);
    CWizardStep* GetActiveStep() const { return m_pActiveStep; }
    bool NextStep();
    bool HasStep(CWizardStep* step) const;
    CWizardStep* FindStep(const QString& text) const;
    void SetTitle(const QString& text);
    QString GetTitle() const { return m_strTitle; }

    void Draw(QPainter& painter) override;
    bool DrawBackground(QPainter& painter) override;

    // Where the text of step index (0 <= index < the steps) is drawn, wrapped to its band: at
    // 15 points, or smaller down to 8 where the bar is too short for it.
    QRectF StepTextBounds(int index) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::vector<std::unique_ptr<CWizardStep>>::const_iterator Find(CWizardStep* step) const;
    void DrawTitle(QPainter& painter);
    void DrawStep(QPainter& painter, const CWizardStep& step, int index);
    QRect StepBox(int index) const;
    QRectF TextBounds(const QString& text, const QRect& box, float size) const;
    float StepTextSize(const QString& text, int index) const;

    std::vector<std::unique_ptr<CWizardStep>> m_steps;
    CWizardStep* m_pActiveStep = nullptr;
    QString m_strTitle;
};
