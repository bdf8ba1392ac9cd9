#include "dialogs/setup/SynthRffcForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogFactory.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/StringGrid.h"

using namespace ovra::platform;

TSynthRffcForm::TSynthRffcForm(QWidget* owner, TSynthJasso& synth) : TSynthServiceForm("TSynthJasso", owner) {
  SetPresenter(std::make_unique<TRffcFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Jasso);
}

TSynthRffcForm::TSynthRffcForm(QWidget* owner, TSynthKelmo& synth) : TSynthServiceForm("TSynthKelmo", owner) {
  SetPresenter(std::make_unique<TRffcFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Kelmo);
}

TSynthRffcForm::TSynthRffcForm(QWidget* owner, TSynthFenno& synth) : TSynthServiceForm("TSynthFenno", owner) {
  SetPresenter(std::make_unique<TRffcFormPresenter>(synth, *this, &FScannerLink));
  Build(TKind::Fenno);
}

void TSynthRffcForm::Build(TKind kind) {
  auto* settings = new QGroupBox(QString::fromUtf8(" Параметры синтезаторов "), this);
  settings->setObjectName("gbSettings");
  auto* settingsRows = new QFormLayout(settings);
  auto addRow = [&](QFormLayout* rows, const char* label, TEditBox* edit) {
    edit->setParent(rows->parentWidget());
    edit->setFixedWidth(110);
    rows->addRow(QString::fromUtf8(label), edit);
  };
  addRow(settingsRows, kind == TKind::Kelmo ? "Точность ПЧ, Hz" : "Точность ПЧ1, Hz", AddEdit("edIFAccuracy", false));
  addRow(settingsRows, "Опорная част., MHz", AddEdit("edReferenceFreq", false));
  addRow(settingsRows, "Значение ПЧ, kHz", AddEdit("edIntermedFreq", false));
  addRow(settingsRows, "Мин.частота, MHz", AddEdit("edMinFrequency"));
  addRow(settingsRows, "Макс.частота, MHz", AddEdit("edMaxFrequency"));
  if (kind == TKind::Kelmo) {
    addRow(settingsRows, "Умножитель х2, MHz", AddEdit("ed2xMultiplier"));
    addRow(settingsRows, "Умножитель х3, MHz", AddEdit("ed3xMultiplier"));
  }
  if (kind == TKind::Fenno) addRow(settingsRows, "Част. переноса, MHz", AddEdit("edOffsetFreq"));

  auto* delays = new QGroupBox(QString::fromUtf8(" Задержки "), this);
  delays->setObjectName("gbDelays");
  auto* delayRows = new QFormLayout(delays);
  addRow(delayRows, "Измерения, мкс", AddEdit("edMeasureDelay"));
  addRow(delayRows, "Обратный ход, мкс", AddEdit("edBackScanDelay"));

  auto* flags = new QVBoxLayout;
  QCheckBox* signalPD = AddCheckBox("cbSignalPD", QString::fromUtf8("Откл. сигнальный генератор"));
  QCheckBox* heterPD = AddCheckBox("cbHeterPD", QString::fromUtf8("Откл. гетеродинный генератор"));
  flags->addWidget(signalPD);
  flags->addWidget(heterPD);
  if (kind != TKind::Kelmo) {
    QCheckBox* heter3x = AddCheckBox("cbHeter3x", QString::fromUtf8("3я гармоника гетеродина"));
    QCheckBox* signal3x = AddCheckBox("cbSignal3x", QString::fromUtf8("3я гармоника сигнала"));
    connect(heter3x, &QCheckBox::clicked, this, [this] { Rffc().Heter3xClick(); });
    connect(signal3x, &QCheckBox::clicked, this, [this] { Rffc().Signal3xClick(); });
    flags->addWidget(heter3x);
    flags->addWidget(signal3x);
  }
  flags->addStretch();

  auto* right = new QVBoxLayout;
  right->addWidget(delays);
  right->addLayout(flags);
  auto* top = new QHBoxLayout;
  top->addWidget(settings, 0, Qt::AlignTop);
  top->addLayout(right);
  top->addStretch();

  auto* form = new QVBoxLayout(this);
  form->addLayout(top);
  auto addGrid = [&](const char* label, const char* name) {
    auto* l = new QLabel(QString::fromUtf8(label), this);
    form->addWidget(l);
    form->addWidget(AddGrid(name, TRffcFormPresenter::RowTitles(), TRffcFormPresenter::ColTitles(), 84, 56));
  };
  addGrid("Сигнальный генератор:", "sgSignalRegMap");
  addGrid("Гетеродинный генератор:", "sgHeterRegMap");
  if (kind == TKind::Fenno) addGrid("Генератор частоты переноса:", "sgOffRegMap");

  // Cancel closes with 3; only Apply (1) reads the form back.
  MakeButtons(mrAbort);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SetDefaults_Button);
  buttons->addStretch();
  buttons->addWidget(ButtonApply);
  buttons->addWidget(ButtonCancel);
  form->addLayout(buttons);
  form->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {

struct TRffcFormRegistration {
  TRffcFormRegistration() {
    auto& f = TDialogFactory::Instance();
    f.Register("TSynthJasso", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthJasso ? new TSynthRffcForm(owner, *SynthJasso) : nullptr;
    });
    f.Register("TSynthKelmo", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthKelmo ? new TSynthRffcForm(owner, *SynthKelmo) : nullptr;
    });
    f.Register("TSynthFenno", [](QWidget* owner, const TDialogRequest&) -> TDialogForm* {
      return SynthFenno ? new TSynthRffcForm(owner, *SynthFenno) : nullptr;
    });
  }
};
[[maybe_unused]] const TRffcFormRegistration RffcFormRegistration_;

}  // namespace
