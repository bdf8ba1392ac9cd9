/*
 * Builds the service form for one of three synthesizer classes, with its widgets chosen by TKind.
 * Each constructor installs a TStwFormPresenter for its synthesizer and then calls Build, which
 * creates the named controls and lays them out. The level controls call the presenter straight
 * from their toggled signals. A static object registers one creator per class name with the dialog
 * factory, and a creator makes a form only while its global synthesizer pointer is set.
 */
#include "dialogs/setup/SynthStwForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/DialogFactory.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/StringGrid.h"

using namespace ovra::platform;

// The presenter is installed before Build because the handlers connected there reach it through
// Stw(), whose static_cast relies on every constructor setting a TStwFormPresenter. The other two
// constructors keep the same order.
TSynthStwForm::TSynthStwForm(QWidget* owner, TSynthHollin& synth) : TSynthServiceForm("TSynthHollin", owner) {
  SetPresenter(std::make_unique<TStwFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Hollin);
}

TSynthStwForm::TSynthStwForm(QWidget* owner, TSynthGorsa& synth) : TSynthServiceForm("TSynthGorsa", owner) {
  SetPresenter(std::make_unique<TStwFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Gorsa);
}

TSynthStwForm::TSynthStwForm(QWidget* owner, TSynthIvrel& synth) : TSynthServiceForm("TSynthIvrel", owner) {
  SetPresenter(std::make_unique<TStwFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Ivrel);
}

// A control that a kind lacks is not created at all, so its name exists only on the forms that
// have it. Inner layouts are made without a parent and handed over with addLayout, which makes the
// receiving layout their owner.
void TSynthStwForm::Build(TKind kind) {
  auto addRow = [&](QFormLayout* rows, const char* label, TEditBox* edit) {
    edit->setParent(rows->parentWidget());
    edit->setFixedWidth(110);
    rows->addRow(QString::fromUtf8(label), edit);
  };

  auto* settings = new QGroupBox(QString::fromUtf8(" Параметры синтезаторов "), this);
  settings->setObjectName("gbSettings");
  auto* settingsRows = new QFormLayout(settings);
  TEditBox* reference = AddEdit("edReferenceFreq", false);
  TEditBox* intermed = AddEdit("edIntermedFreq", false);
  addRow(settingsRows, "Опорная част., MHz", reference);
  addRow(settingsRows, "Значение ПЧ, kHz", intermed);
  if (kind == TKind::Gorsa) {
    // The Gorsa form shows fixed texts here (its paths have three of each).
    reference->SetText(TStwFormPresenter::kGorsaReferenceText);
    intermed->SetText(TStwFormPresenter::kGorsaIntermedText);
  }
  addRow(settingsRows, "Мин.частота, MHz", AddEdit("edMinFrequency"));
  addRow(settingsRows, "Макс.частота, MHz", AddEdit("edMaxFrequency"));
  // Ivrel passes both tests and gets both rows; Gorsa gets only the first and Hollin only the
  // second.
  if (kind != TKind::Hollin) addRow(settingsRows, "Переключение, MHz", AddEdit("edLOPath"));
  if (kind != TKind::Gorsa) addRow(settingsRows, "Умножитель х3, MHz", AddEdit("ed3xMultiplier"));

  auto* delays = new QGroupBox(QString::fromUtf8(" Задержки, мкс "), this);
  delays->setObjectName("gbDelays");
  auto* delayRows = new QFormLayout(delays);
  addRow(delayRows, "Измерения", AddEdit("edMeasureDelay"));
  if (kind == TKind::Hollin) addRow(delayRows, "Обратный ход", AddEdit("edBackScanDelay"));
  if (kind == TKind::Ivrel) addRow(delayRows, "Переключения", AddEdit("edSwitchDelay"));

  auto* left = new QVBoxLayout;
  left->addWidget(settings);
  left->addWidget(delays);
  left->addStretch();

  // The level control: the radio buttons act on the class at once.
  auto* level = new QGroupBox(this);
  level->setObjectName("gbLevel");
  auto* levelRows = new QVBoxLayout(level);
  // Qt makes radio buttons with the same parent exclusive, so each one is parented to the level
  // box, including the one that sits in the nested row of constantRow.
  auto radio = [&](const char* name, const char* caption) {
    QRadioButton* r = AddRadio(name, QString::fromUtf8(caption));
    r->setParent(level);
    // The signal fires for the button going off as well as for the one going on, and also when
    // code changes the state. Moving from rbDACMeandr to rbDACRamp gives two signals, and the test
    // lets only rbDACRamp reach LevelButtonClick.
    connect(r, &QRadioButton::toggled, this, [this, n = std::string(name)](bool on) {
      if (on) Stw().LevelButtonClick(n);
    });
    return r;
  };
  auto constantRow = [&] {
    auto* row = new QHBoxLayout;
    row->addWidget(radio("rbConstantCode", "Константа"));
    TEditBox* code = AddEdit("EditConstantCode");
    code->setParent(level);
    code->setFixedWidth(70);
    row->addWidget(code);
    row->addStretch();
    levelRows->addLayout(row);
  };
  // Stays null for Gorsa, which has no box for the two code limits.
  QWidget* dac = nullptr;
  if (kind == TKind::Gorsa) {
    level->setTitle(QString::fromUtf8(" Управление Аттенюатором "));
    levelRows->addWidget(radio("rbAttMeandr", "Меандр Аттенюатором"));
    levelRows->addWidget(radio("rbStandartCalibration", "Стандартное управление"));
    levelRows->addWidget(radio("rbAttRamp", "Пила Аттенюатором"));
    constantRow();
    levelRows->addWidget(radio("rb10dBMeandr", "Меандр Аттенюат. 10дБ"));
    QCheckBox* att = AddCheckBox("cbAttenuator10dB", QString::fromUtf8("Доп. аттенюатор 10дБ  "));
    att->setParent(level);
    connect(att, &QCheckBox::toggled, this, [this](bool) { Stw().Attenuator10dBClick(); });
    levelRows->addWidget(att);
  } else {
    level->setTitle(QString::fromUtf8(" Управление ЦАП-ом "));
    constantRow();
    levelRows->addWidget(radio("rbDACMeandr", "Меандр ЦАП-ом"));
    levelRows->addWidget(radio("rbDACRamp", "Пила ЦАП-ом"));
    levelRows->addWidget(radio("rbStandartCalibration", "Стандартная калибровка"));
    auto* codes = new QGroupBox(QString::fromUtf8(" ЦАП "), this);
    codes->setObjectName("gbDac");
    auto* codeRows = new QFormLayout(codes);
    addRow(codeRows, "Максимум", AddEdit("EditUpCode"));
    addRow(codeRows, "Минимум", AddEdit("EditDownCode"));
    dac = codes;
  }
  auto* middle = new QVBoxLayout;
  middle->addWidget(level);
  if (dac) middle->addWidget(dac);
  middle->addStretch();

  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(middle);

  auto* form = new QVBoxLayout(this);
  form->addLayout(top);
  auto addGrid = [&](const char* label, const char* powerName, const char* powerCaption, const char* name) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8(label), this));
    row->addSpacing(24);
    row->addWidget(AddCheckBox(powerName, QString::fromUtf8(powerCaption)));
    row->addStretch();
    form->addLayout(row);
    form->addWidget(AddGrid(name, TStwFormPresenter::RowTitles(), TStwFormPresenter::ColTitles(), 116, 82));
  };
  addGrid("Сигнальный генератор:", "cbSignalPD", "Откл. сигнальный генератор", "sgSignalRegMap");
  addGrid("Гетеродинный генератор:", "cbHeterPD", "Откл. гетеродинный генератор", "sgHeterRegMap");
  // The top row already belongs to the form, but a layout accepts items at any time. The stretch
  // follows this grid so that spare width falls to the right of the last column on every kind.
  if (kind == TKind::Ivrel) {
    TStringGrid* bands =
        AddGrid("sgST4RegMap", TStwFormPresenter::BandRowTitles(), TStwFormPresenter::BandColTitles(), 116, 0);
    top->addWidget(bands, 0, Qt::AlignTop);
  }
  top->addStretch();

  MakeButtons(mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SetDefaults_Button);
  buttons->addStretch();
  buttons->addWidget(ButtonCancel);
  buttons->addWidget(ButtonApply);
  form->addLayout(buttons);
  // Holds the window at its size hint, so it fits whichever rows and grids the kind produced and
  // cannot be resized by hand.
  form->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {

// The constructor does the registering, so the one static object below is enough. The lambdas read
// the synthesizer pointers when a dialog is requested, not when they are registered, so a
// synthesizer may be created later.
struct TStwFormRegistration {
  TStwFormRegistration() {
    auto& f = TDialogFactory::Instance();
    f.Register("TSynthHollin", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthHollin ? new TSynthStwForm(owner, *SynthHollin) : nullptr;
    });
    f.Register("TSynthGorsa", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthGorsa ? new TSynthStwForm(owner, *SynthGorsa) : nullptr;
    });
    f.Register("TSynthIvrel", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthIvrel ? new TSynthStwForm(owner, *SynthIvrel) : nullptr;
    });
  }
};
[[maybe_unused]] const TStwFormRegistration StwFormRegistration_;

}  // namespace
