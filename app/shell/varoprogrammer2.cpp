/*
 * Implements the main window as a view of its session. The constructor hands the session its
 * prompter and the cable, FS2 and gang back ends, builds the menus and wires widgets and actions
 * to slots. A product change flows through setProduct, updateOperations and adjustFileRows, and
 * the operation list is rebuilt only when the product family changes. Check boxes and dialogs
 * re-run the current operation through refreshOperation. The action buttons turn the operation
 * text into an action code for execute, and queries first copy the widgets into the session with
 * fillSession.
 */
#include "varoprogrammer2.h"

#include "actioncodes.h"
#include "backends.h"
#include "cableprogressdialog.h"
#include "productcatalogue.h"
#include "prompter.h"
#include "qtprompter.h"
#include "resources.h"
#include "serialsetupdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

VaroProgrammer2::VaroProgrammer2(QWidget *parent)
    : QMainWindow(parent)
    , m_session(QCoreApplication::applicationDirPath())
    , m_ownPrompter(std::make_unique<QtPrompter>(this))
    , m_prompter(m_ownPrompter.get())
    , m_cable(std::make_unique<CableRunner>(this))
    , m_fs2(std::make_unique<Fs2Runner>(this))
    , m_gang(std::make_unique<GangRunner>())
{
    installCableProgressDialog();
    m_session.setPrompter(m_prompter);
    m_session.setCableBackEnd(m_cable.get());
    m_session.setFs2BackEnd(m_fs2.get());
    m_session.setGangBackEnd(m_gang.get());
    // Whenever the session's image changes, the current operation is applied again.
    m_session.imageChanged = [this] { refreshOperation(); };
    // If the box was clear, checking it also refreshes the operation through setVaroInfoEnable.
    m_session.infoStructureChanged = [this] { ui.infoCheckBox->setChecked(true); };
    // setSerial and setNewSerial call this each time a dialog opens, so replacing it changes the
    // ports they list.
    portLister = &SerialSetupDialog::systemPorts;
    initShellResources();
    // The order matters: the combo boxes emit their signals while they are filled.
    ui.setupUi(this);
    image.imageLoaded = false;

    auto *bar = new QMenuBar(this);
    fileMenu = bar->addMenu(tr("&File"));
    toolsMenu = bar->addMenu(tr("&Tools"));
    helpMenu = bar->addMenu(tr("&Help"));
    openAction = new QAction(tr("&Open Programmer File"), this);
    saveAction = new QAction(tr("&Save Programmer File"), this);
    quitAction = new QAction(tr("&Quit"), this);
    fs2Action = new QAction(tr("&FS2 Setup"), this);
    tckAction = new QAction(tr("&JTAG TCK Setup"), this);
    serialAction = new QAction(tr("&ZelCable V1 Serial Port Setup"), this);
    newSerialAction = new QAction(tr("&ZelCable V2 Serial Port Setup"), this);
    optionsAction = new QAction(tr("&Options"), this);
    aboutAction = new QAction(tr("&About"), this);
    fileMenu->addAction(openAction);
    fileMenu->addAction(saveAction);
    fileMenu->addAction(quitAction);
    toolsMenu->addAction(fs2Action);
    toolsMenu->addAction(tckAction);
    toolsMenu->addAction(serialAction);
    toolsMenu->addAction(newSerialAction);
    toolsMenu->addAction(optionsAction);
    helpMenu->addAction(aboutAction);
    setMenuBar(bar);

    // Connections come before loadDefaults, so adding the first product already emits
    // currentIndexChanged and runs setProduct and updateOperations.
    setupConnections();
    loadDefaults();
    readSettings();
    ui.operationComboBox->setMinimumContentsLength(40);
    // Setting "none" marks the next rebuild as restoring: updateOperations then keeps the
    // operation index the settings restored and leaves the info box as stored.
    lastProduct = QStringLiteral("none");
    updateOperations();
}

VaroProgrammer2::~VaroProgrammer2() = default;

void VaroProgrammer2::setPrompter(Prompter *prompter)
{
    // A null argument goes back to the window's own prompter, and the session is always given the
    // current one.
    m_prompter = prompter ? prompter : m_ownPrompter.get();
    m_session.setPrompter(m_prompter);
}

QString VaroProgrammer2::productText() const
{
    return ui.productComboBox->currentText();
}

QString VaroProgrammer2::operationText() const
{
    return ui.operationComboBox->currentText();
}

void VaroProgrammer2::setupConnections()
{
    connect(ui.hexButton, &QPushButton::pressed, this, &VaroProgrammer2::selectHexFile);
    connect(ui.binButton, &QPushButton::pressed, this, &VaroProgrammer2::selectBinFile);
    connect(ui.binButton_2, &QPushButton::pressed, this, &VaroProgrammer2::selectFanBinFile);
    connect(ui.executeButton, &QPushButton::pressed, this, &VaroProgrammer2::doButton1);
    connect(ui.pgmverButton, &QPushButton::pressed, this, &VaroProgrammer2::doButton2);
    connect(ui.programButton, &QPushButton::pressed, this, &VaroProgrammer2::doButton3);
    connect(ui.loadButton, &QPushButton::pressed, this, &VaroProgrammer2::doButton4);
    connect(ui.resetButton, &QPushButton::pressed, this, &VaroProgrammer2::reset);
    connect(ui.productComboBox, &QComboBox::currentIndexChanged, this, &VaroProgrammer2::setProduct);
    connect(ui.operationComboBox, &QComboBox::currentIndexChanged, this, &VaroProgrammer2::setOperation);
    connect(ui.operationComboBox, &QComboBox::textHighlighted, this, &VaroProgrammer2::operationDescription);
    connect(ui.infoCheckBox, &QCheckBox::stateChanged, this, &VaroProgrammer2::setVaroInfoEnable);
    connect(ui.otpCheckBox, &QCheckBox::stateChanged, this, &VaroProgrammer2::setOtpCheckBox);
    connect(ui.CheckBox, &QCheckBox::stateChanged, this, &VaroProgrammer2::setCheckBox);

    connect(openAction, &QAction::triggered, this, &VaroProgrammer2::loadMcpFile);
    connect(saveAction, &QAction::triggered, this, &VaroProgrammer2::saveMcpFile);
    connect(quitAction, &QAction::triggered, this, &VaroProgrammer2::close);
    connect(fs2Action, &QAction::triggered, this, &VaroProgrammer2::setFS2path);
    connect(tckAction, &QAction::triggered, this, &VaroProgrammer2::setTckProg);
    connect(serialAction, &QAction::triggered, this, &VaroProgrammer2::setSerial);
    connect(newSerialAction, &QAction::triggered, this, &VaroProgrammer2::setNewSerial);
    connect(optionsAction, &QAction::triggered, this, &VaroProgrammer2::setOptions);
    connect(aboutAction, &QAction::triggered, this, &VaroProgrammer2::aboutD);
}

void VaroProgrammer2::closeEvent(QCloseEvent *event)
{
    // Settings are written on every close, before the close is allowed.
    writeSettings();
    event->accept();
}

// ---- file selection ----

void VaroProgrammer2::selectHexFile()
{
    // A product whose name contains this marker takes a parameters text file instead of a hex
    // file; both dialogs start from hexDir.
    const bool parameters = productText().contains(QLatin1String("ZUNMH4"));
    const QString name = parameters
        ? m_prompter->openFileName(tr("Open Parameters File"), hexDir, tr("txt File (*.txt*)"))
        : m_prompter->openFileName(tr("Open 8051 Hex File"), hexDir, tr("Hex File (*.hex*)"));
    if (name.isEmpty())
        return;
    // The full file name is kept and offered as the starting point of the next dialog.
    hexDir = name;
    ui.hexLineEdit->setText(name);
}

void VaroProgrammer2::selectBinFile()
{
    const QString name = m_prompter->openFileName(tr("Open Varo Bin File"), binDir, tr("Bin File (*.bin)"));
    if (name.isEmpty())
        return;
    binDir = name;
    ui.binLineEdit->setText(name);
}

void VaroProgrammer2::selectFanBinFile()
{
    const QString name = m_prompter->openFileName(tr("Open Fan Varo Bin File"), fanBinDir, tr("Bin File (*.bin)"));
    if (name.isEmpty())
        return;
    fanBinDir = name;
    ui.binLineEdit_2->setText(name);
}

// ---- products and operations ----

void VaroProgrammer2::loadDefaults()
{
    // The first addItem selects index 0 and, since the connections already exist, runs setProduct.
    for (const QString &name : catalogue::productNames())
        ui.productComboBox->addItem(name);
    ui.infoCheckBox->setChecked(true);
    ui.otpCheckBox->setChecked(false);
    ui.CheckBox->setChecked(true);
}

void VaroProgrammer2::setProduct(int index)
{
    // applyGeometry is handed image; when it returns a text, that text replaces the info field,
    // and updateOperations runs in either case.
    if (const std::optional<QString> info = catalogue::applyGeometry(ui.productComboBox->itemText(index), image))
        ui.infoLineEdit->setText(*info);
    updateOperations();
}

void VaroProgrammer2::updateOperations()
{
    // Within one family the operation list and its selection stay as they are.
    const QString product = productText();
    if (catalogue::sameFamily(product, lastProduct))
        return;

    // Read before clear, which empties the box and resets the index.
    const int remembered = ui.operationComboBox->currentIndex();
    // The final rebuild of start-up keeps the stored info structure choice; a change of
    // family sets the family's default.
    const bool restoring = lastProduct == QLatin1String("none");
    ui.operationComboBox->clear();
    // A rebuilt list drops the loaded-image flag, so an image loaded earlier is not carried across
    // families.
    image.imageLoaded = false;
    if (!restoring)
        ui.infoCheckBox->setChecked(true);
    for (const catalogue::OperationItem &item : catalogue::operationsFor(product))
        ui.operationComboBox->addItem(QString::fromLatin1(item.text), QString::fromLatin1(item.code));
    // This family starts with the info box unchecked, overriding the check above; a restoring
    // rebuild touches neither.
    if (!restoring && product.contains(QLatin1String("ZUNMH477")))
        ui.infoCheckBox->setChecked(false);

    // During construction the list keeps the operation the settings restored.
    ui.operationComboBox->setCurrentIndex(restoring ? remembered : 0);
    // Recorded only after the rebuild, so the next call compares against the family now shown.
    lastProduct = product;
    adjustFileRows();
}

// Runs after the selection's own setOperation and overrides its file rows.
void VaroProgrammer2::adjustFileRows()
{
    // Each branch sets only the widgets it names; the rest keep whatever an earlier call left.
    const QString product = productText();
    const QString op = operationText();
    auto show = [](QWidget *w, bool visible) { w->setVisible(visible); };
    auto enable = [](QWidget *w, bool enabled) { w->setEnabled(enabled); };

    // Three cases by operation text: without both motors hides both bin rows and the check box.
    // Program OTP checks the info box and opens only the second bin row. Any other operation shows
    // the second bin row, whose use follows the check box unless flash plus OTP is generated.
    if (product.contains(QLatin1String("ZUNMB9"))) {
        if (op.contains(QLatin1String("flash without Motor1 & Motor2"))) {
            for (QWidget *w : {static_cast<QWidget *>(ui.binLineEdit), static_cast<QWidget *>(ui.binButton),
                               static_cast<QWidget *>(ui.binLineEdit_2), static_cast<QWidget *>(ui.binButton_2)}) {
                enable(w, false);
                show(w, false);
            }
            show(ui.CheckBox, false);
        } else if (op.contains(QLatin1String("Program OTP"))) {
            ui.infoCheckBox->setChecked(true);
            show(ui.CheckBox, false);
            enable(ui.binLineEdit_2, true);
            show(ui.binLineEdit_2, true);
            enable(ui.binButton_2, true);
        } else {
            enable(ui.hexButton, true);
            enable(ui.binButton, true);
            show(ui.binLineEdit_2, true);
            if (op.contains(QLatin1String("Generate flash + OTP"))) {
                enable(ui.CheckBox, true);
                show(ui.CheckBox, false);
                enable(ui.binButton_2, true);
                enable(ui.binLineEdit_2, true);
            } else {
                show(ui.binButton_2, true);
                show(ui.CheckBox, true);
                // The second bin row is usable only while the check box is ticked; setCheckBox
                // keeps this in step later.
                const bool motor2 = ui.CheckBox->isChecked();
                enable(ui.binButton_2, motor2);
                enable(ui.binLineEdit_2, motor2);
            }
        }
        return;
    }

    // For every other product, the parameters-only operations need no bin file, so the first bin
    // row goes away; the second row and the check box are always hidden.
    const bool parametersOnly = op.contains(QLatin1String("Generate Parameters OTP"))
        || op.contains(QLatin1String("Program Parameters OTP"));
    for (QWidget *w : {static_cast<QWidget *>(ui.binLineEdit), static_cast<QWidget *>(ui.binButton)}) {
        enable(w, !parametersOnly);
        show(w, !parametersOnly);
    }
    for (QWidget *w : {static_cast<QWidget *>(ui.binLineEdit_2), static_cast<QWidget *>(ui.binButton_2)}) {
        enable(w, false);
        show(w, false);
    }
    show(ui.CheckBox, false);
}

void VaroProgrammer2::translateProdOp(int oldProdIndex, int oldOpIndex)
{
    // An index outside the lists selects nothing.
    auto select = [](QComboBox *box, qint64 index) {
        // The check is done on the qint64, so a value beyond int range is caught before narrowing.
        box->setCurrentIndex(index >= 0 && index < box->count() ? int(index) : -1);
    };
    const catalogue::Selection s = catalogue::translatedSelection(oldProdIndex, oldOpIndex);
    // The product goes first, because its change may rebuild the operation list that the operation
    // index refers to.
    select(ui.productComboBox, s.product);
    // Without an operation in the selection, whatever the product change left selected stays.
    if (s.operation)
        select(ui.operationComboBox, *s.operation);
}

void VaroProgrammer2::operationDescription(QString)
{
}

void VaroProgrammer2::setVaroInfo()
{
}

// ---- reset and check boxes ----

void VaroProgrammer2::reset()
{
    // Moving each box one step away and back forces currentIndexChanged even when nothing changes,
    // so setProduct and setOperation run again; e.g. product 2 goes to 3 and back to 2.
    const int product = ui.productComboBox->currentIndex();
    ui.productComboBox->setCurrentIndex(product + 1);
    ui.productComboBox->setCurrentIndex(product);
    const int op = ui.operationComboBox->currentIndex();
    ui.operationComboBox->setCurrentIndex(op + 1);
    ui.operationComboBox->setCurrentIndex(op);
    ui.otpCheckBox->setChecked(false);
    // The info box ends checked, except for the products that take a parameters file in
    // selectHexFile.
    ui.infoCheckBox->setChecked(!productText().contains(QLatin1String("ZUNMH4")));
}

void VaroProgrammer2::refreshOperation()
{
    // Re-runs setOperation on the current index without moving the selection, so changed options,
    // ports or check boxes are picked up.
    setOperation(ui.operationComboBox->currentIndex());
}

void VaroProgrammer2::setVaroInfoEnable(int value)
{
    // Any nonzero state, checked or partly checked, enables the info field.
    ui.infoLineEdit->setEnabled(value != 0);
    refreshOperation();
}

void VaroProgrammer2::setOtpCheckBox(int)
{
    refreshOperation();
}

void VaroProgrammer2::setCheckBox(int value)
{
    // The check box gates the second bin row, the same rule adjustFileRows applies.
    ui.binLineEdit_2->setEnabled(value != 0);
    ui.binButton_2->setEnabled(value != 0);
    refreshOperation();
}

// ---- buttons and batch codes ----

bool VaroProgrammer2::doButton1()
{
    // The action code depends on both the button and the current operation text; doButton2 and
    // doButton3 do the same with their own buttons.
    return execute(actioncodes::forButton(actioncodes::Button::Execute, operationText()));
}

bool VaroProgrammer2::doButton2()
{
    return execute(actioncodes::forButton(actioncodes::Button::ProgramVerify, operationText()));
}

bool VaroProgrammer2::doButton3()
{
    return execute(actioncodes::forButton(actioncodes::Button::Program, operationText()));
}

bool VaroProgrammer2::doButton4()
{
    const QString name = m_prompter->openFileName(tr("Open Binary Image File"), imageLoadPath, tr("Image File (*)"));
    // A cancelled dialog is not a failure, so true comes back and nothing runs.
    if (name.isEmpty())
        return true;
    imageLoadPath = name;
    // The chosen file is stored in imageLoadPath before the load code runs.
    return execute(QStringLiteral("l"));
}

void VaroProgrammer2::getValidOp(QString arg, QString &button)
{
    // The widgets are copied into the session first, so its answer matches what the window shows.
    fillSession();
    m_session.getValidOp(arg, button);
}

void VaroProgrammer2::getDefaultOp(QString &button)
{
    fillSession();
    m_session.getDefaultOp(button);
}
