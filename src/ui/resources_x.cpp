// The toolkit side of the settings: the option table, the resource table, the warning
// sub-resources, the fallback resources and Initialize.
#include "ui/resources_x.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <langinfo.h>
#include <limits.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/screenwidth.h"
#include "core/secret.h"
#include "core/zaf.h"
#include "reading/mime.h"

// Turns the command line, the X resource database and built-in defaults into the app_resources
// record, and opens the display. Initialize drives it: the arguments are first parsed against a
// copy without a display, then XtOpenApplication sets TopContext and TopLevel, and the tables
// below tell the toolkit at which offset of app_resources to store a value. The warning settings
// follow in a second pass, a small tree read from the top down because the upper level supplies
// the defaults of the lower one. resourcesPointAtAppDefaults is separate and has to run before
// Initialize, since the toolkit looks up the search path while it opens the display.
XtAppContext TopContext = nullptr;
// Null until Initialize has opened the display; readWarnings relies on it as the root of the
// resource names it looks up.
Widget TopLevel = nullptr;

namespace {

// The toolkit writes Booleans, Pixels and Pixmaps straight into the plain record.
static_assert(sizeof(bool) == sizeof(Boolean));
// The toolkit copies as many bytes as the resource's type has to the field's offset, so a field of
// another size would be filled in part or have its neighbour overwritten. These checks stop the
// build instead.
static_assert(sizeof(unsigned long) == sizeof(Pixel));
static_assert(sizeof(unsigned long) == sizeof(Pixmap));
static_assert(sizeof(const char*) == sizeof(String));

// Offsets count from the start of AppResources, which is why XtGetApplicationResources must be
// given the address of the whole record as its base.
#define FIELD(name) static_cast<Cardinal>(offsetof(AppResources, name))

// A string resource with a default is converted from it; one without starts null.
constexpr bool givenDefault(const char* text) { return text != nullptr; }

// An option whose kind is XrmoptionSepArg takes the next argument as its value; one of kind
// XrmoptionNoArg stores the fixed text of its row. The signs read against habit: "-cc" stores
// "off" and "+cc" stores "on". The leading dot binds the name tightly to the application's name,
// so an option outranks a loose "*cc" line in a resource file. Note that -nntpServer sets
// cmdLineNntpServer, not a resource of its own name.
XrmOptionDescRec Options[] = {
    {(char*)"-addButtonList", (char*)".addButtonList", XrmoptionSepArg, nullptr},
    {(char*)"-allButtonList", (char*)".allButtonList", XrmoptionSepArg, nullptr},
    {(char*)"-artButtonList", (char*)".artButtonList", XrmoptionSepArg, nullptr},
    {(char*)"-artSpecButtonList", (char*)".artSpecButtonList", XrmoptionSepArg, nullptr},
    {(char*)"-authenticator", (char*)".authenticator", XrmoptionSepArg, nullptr},
    {(char*)"-authenticatorCommand", (char*)".authenticatorCommand", XrmoptionSepArg, nullptr},
    {(char*)"-breakLength", (char*)".breakLength", XrmoptionSepArg, nullptr},
    {(char*)"-busyIconName", (char*)".busyIconName", XrmoptionSepArg, nullptr},
    {(char*)"-busyIconPixmap", (char*)".busyIconPixmap", XrmoptionSepArg, nullptr},
    {(char*)"-cacheFile", (char*)".cacheFile", XrmoptionSepArg, nullptr},
    {(char*)"-cancelCount", (char*)".cancelCount", XrmoptionSepArg, nullptr},
    {(char*)"-confirm", (char*)".confirm", XrmoptionSepArg, nullptr},
    {(char*)"-deadLetters", (char*)".deadLetters", XrmoptionSepArg, nullptr},
    {(char*)"-defaultLines", (char*)".defaultLines", XrmoptionSepArg, nullptr},
    {(char*)"-distribution", (char*)".distribution", XrmoptionSepArg, nullptr},
    {(char*)"-editorCommand", (char*)".editorCommand", XrmoptionSepArg, nullptr},
    {(char*)"-geometry", (char*)".geometry", XrmoptionSepArg, nullptr},
    {(char*)"-iconGeometry", (char*)".iconGeometry", XrmoptionSepArg, nullptr},
    {(char*)"-iconName", (char*)".iconName", XrmoptionSepArg, nullptr},
    {(char*)"-iconPixmap", (char*)".iconPixmap", XrmoptionSepArg, nullptr},
    {(char*)"-ignoreNewsgroups", (char*)".ignoreNewsgroups", XrmoptionSepArg, nullptr},
    {(char*)"-includeCommand", (char*)".includeCommand", XrmoptionSepArg, nullptr},
    {(char*)"-includePrefix", (char*)".includePrefix", XrmoptionSepArg, nullptr},
    {(char*)"-leaveHeaders", (char*)".leaveHeaders", XrmoptionSepArg, nullptr},
    {(char*)"-lineLength", (char*)".lineLength", XrmoptionSepArg, nullptr},
    {(char*)"-lockFile", (char*)".lockFile", XrmoptionSepArg, nullptr},
    {(char*)"-mailer", (char*)".mailer", XrmoptionSepArg, nullptr},
    {(char*)"-maxGroups", (char*)".maxGroups", XrmoptionSepArg, nullptr},
    {(char*)"-maxLines", (char*)".maxLines", XrmoptionSepArg, nullptr},
    {(char*)"-minLines", (char*)".minLines", XrmoptionSepArg, nullptr},
    {(char*)"-newsrcFile", (char*)".newsrcFile", XrmoptionSepArg, nullptr},
    {(char*)"-ngButtonList", (char*)".ngButtonList", XrmoptionSepArg, nullptr},
    {(char*)"-nntpServer", (char*)".cmdLineNntpServer", XrmoptionSepArg, nullptr},
    {(char*)"-nntpTLS", (char*)".nntpTLS", XrmoptionSepArg, nullptr},
    {(char*)"-nntpTLSCA", (char*)".nntpTLSCA", XrmoptionSepArg, nullptr},
    {(char*)"-nntpClearLogin", (char*)".nntpClearLogin", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+nntpClearLogin", (char*)".nntpClearLogin", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-onlyShow", (char*)".onlyShow", XrmoptionSepArg, nullptr},
    {(char*)"-organization", (char*)".organization", XrmoptionSepArg, nullptr},
    {(char*)"-pointerBackground", (char*)".pointerBackground", XrmoptionSepArg, nullptr},
    {(char*)"-pointerForeground", (char*)".pointerForeground", XrmoptionSepArg, nullptr},
    {(char*)"-prefetchMax", (char*)".prefetchMax", XrmoptionSepArg, nullptr},
    {(char*)"-prefetchMinSpeed", (char*)".prefetchMinSpeed", XrmoptionSepArg, nullptr},
    {(char*)"-printCommand", (char*)".printCommand", XrmoptionSepArg, nullptr},
    {(char*)"-replyTo", (char*)".replyTo", XrmoptionSepArg, nullptr},
    {(char*)"-rescanTime", (char*)".rescanTime", XrmoptionSepArg, nullptr},
    {(char*)"-saveDir", (char*)".saveDir", XrmoptionSepArg, nullptr},
    {(char*)"-saveMode", (char*)".saveMode", XrmoptionSepArg, nullptr},
    {(char*)"-saveNewsrcFile", (char*)".saveNewsrcFile", XrmoptionSepArg, nullptr},
    {(char*)"-savePostings", (char*)".savePostings", XrmoptionSepArg, nullptr},
    {(char*)"-saveString", (char*)".saveString", XrmoptionSepArg, nullptr},
    {(char*)"-signatureFile", (char*)".signatureFile", XrmoptionSepArg, nullptr},
    {(char*)"-stripHeaders", (char*)".stripHeaders", XrmoptionSepArg, nullptr},
    {(char*)"-tmpDir", (char*)".tmpDir", XrmoptionSepArg, nullptr},
    {(char*)"-topLines", (char*)".topLines", XrmoptionSepArg, nullptr},
    {(char*)"-unreadIconName", (char*)".unreadIconName", XrmoptionSepArg, nullptr},
    {(char*)"-unreadIconPixmap", (char*)".unreadIconPixmap", XrmoptionSepArg, nullptr},
    {(char*)"-verboseKill", (char*)".verboseKill", XrmoptionSepArg, nullptr},
    {(char*)"-watchUnread", (char*)".watchUnread", XrmoptionSepArg, nullptr},
    {(char*)"-authorFullName", (char*)".authorFullName", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+authorFullName", (char*)".authorFullName", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-cc", (char*)".cc", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+cc", (char*)".cc", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-ccForward", (char*)".ccForward", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+ccForward", (char*)".ccForward", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-discardOld", (char*)".discardOld", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+discardOld", (char*)".discardOld", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-displayLineCount", (char*)".displayLineCount", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+displayLineCount", (char*)".displayLineCount", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-displayLocalTime", (char*)".displayLocalTime", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+displayLocalTime", (char*)".displayLocalTime", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-dumpCore", (char*)".dumpCore", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+dumpCore", (char*)".dumpCore", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-executableSignatures", (char*)".executableSignatures", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+executableSignatures", (char*)".executableSignatures", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-fullNewsrc", (char*)".fullNewsrc", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+fullNewsrc", (char*)".fullNewsrc", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-includeHeader", (char*)".includeHeader", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+includeHeader", (char*)".includeHeader", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-includeSep", (char*)".includeSep", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+includeSep", (char*)".includeSep", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-info", (char*)".info", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+info", (char*)".info", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-killFiles", (char*)".killFiles", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+killFiles", (char*)".killFiles", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-localSignatures", (char*)".localSignatures", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+localSignatures", (char*)".localSignatures", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-pageArticles", (char*)".pageArticles", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+pageArticles", (char*)".pageArticles", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-rescanOnEnter", (char*)".rescanOnEnter", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+rescanOnEnter", (char*)".rescanOnEnter", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-resetSave", (char*)".resetSave", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+resetSave", (char*)".resetSave", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-signatureNotify", (char*)".signatureNotify", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+signatureNotify", (char*)".signatureNotify", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-sortedSubjects", (char*)".sortedSubjects", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+sortedSubjects", (char*)".sortedSubjects", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-stayInArticleMode", (char*)".stayInArticleMode", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+stayInArticleMode", (char*)".stayInArticleMode", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-subjectRead", (char*)".subjectRead", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+subjectRead", (char*)".subjectRead", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-subjectScrollBack", (char*)".subjectScrollBack", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+subjectScrollBack", (char*)".subjectScrollBack", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-typeAhead", (char*)".typeAhead", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+typeAhead", (char*)".typeAhead", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-updateNewsrc", (char*)".updateNewsrc", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+updateNewsrc", (char*)".updateNewsrc", XrmoptionNoArg, (XPointer) "on"},
};
// Adding or removing an option means changing this number on purpose. It is independent of the
// equal count asserted for Resources: a pair such as -cc and +cc fills two rows here but sets one
// resource.
static_assert(XtNumber(Options) == 107);

// resource_list.h is expanded here with macros that make one table row of each entry. Immediate
// defaults carry the value in the pointer itself, hence the casts through long; a colour default
// is a string that the toolkit converts when the resources are read. The table has to stay
// writable, because the toolkit rewrites it into an internal form on first use, and so defaults
// may be changed only before that.
XtResource Resources[] = {
#define ZAF_STRING(name, cls, def)                                                   \
  {(String) #name, (String)cls, XtRString, sizeof(String), FIELD(name),              \
   givenDefault(def) ? XtRString : XtRImmediate, (XtPointer)(def)},
#define ZAF_BOOLEAN(name, cls, def)                                                  \
  {(String) #name, (String)cls, XtRBoolean, sizeof(Boolean), FIELD(name), XtRImmediate, \
   (XtPointer)(long)((def) ? True : False)},
#define ZAF_INT(name, cls, def)                                                      \
  {(String) #name, (String)cls, XtRInt, sizeof(int), FIELD(name), XtRImmediate,      \
   (XtPointer)(long)(def)},
#define ZAF_PIXEL(name, cls, xDefault)                                               \
  {(String) #name, (String)cls, XtRPixel, sizeof(Pixel), FIELD(name), XtRString,     \
   (XtPointer)(xDefault)},
#define ZAF_PIXMAP(name, cls)                                                        \
  {(String) #name, (String)cls, XtRBitmap, sizeof(Pixmap), FIELD(name), XtRImmediate, \
   (XtPointer)None},
#include "core/resource_list.h"
#undef ZAF_STRING
#undef ZAF_BOOLEAN
#undef ZAF_INT
#undef ZAF_PIXEL
#undef ZAF_PIXMAP
};
// Guards against a row added to or lost from resource_list.h unnoticed.
static_assert(XtNumber(Resources) == 107);

#undef FIELD

// The toolkit uses these lines only when it finds no application defaults file for the class; they
// are not merged with one that is found. The null pointer ends the list.
String FallbackResources[] = {
    (String) "*Information.geometry:                  600x150",
    (String) "*Information.pane.text*scrollVertical:  always",
    (String) "*Information.pane.text*wrap:            word",
    (String) "*Information.pane.box.skipAdjust:       True",
    nullptr,
};

// Here offsets count from WarningResources, not from AppResources, to match the base address that
// readResources passes.
#define WARN(name) static_cast<Cardinal>(offsetof(WarningResources, name))

// The upper level sets the defaults of a pair; the lower levels name each warning.
XtResource WarningsResources[] = {
    {(String) "Followup", (String) "Followup", XtRBoolean, sizeof(Boolean),
     WARN(followup.followupTo), XtRImmediate, (XtPointer)True},
    {(String) "Followup", (String) "Followup", XtRInt, sizeof(int), WARN(followup.crossPost),
     XtRImmediate, (XtPointer)2},
    {(String) "Posting", (String) "Posting", XtRInt, sizeof(int), WARN(posting.followupTo),
     XtRImmediate, (XtPointer)5},
    {(String) "Posting", (String) "Posting", XtRInt, sizeof(int), WARN(posting.crossPost),
     XtRImmediate, (XtPointer)10},
};

// The null defaults are placeholders: setLowerWarningDefaults puts the upper level's values in
// before this table is first read. Read without that step, an unset resource would come out as
// False or 0.
XtResource FollowupResources[] = {
    {(String) "followupTo", (String) "followupTo", XtRBoolean, sizeof(Boolean),
     WARN(followup.followupTo), XtRImmediate, nullptr},
    {(String) "crossPost", (String) "crossPost", XtRInt, sizeof(int), WARN(followup.crossPost),
     XtRImmediate, nullptr},
};

// followupTo is an int here but a Boolean in FollowupResources, so the two tables cannot share
// rows. With nothing set by the user, the fields end as the upper level left them, 5 and 10.
XtResource PostingResources[] = {
    {(String) "followupTo", (String) "followupTo", XtRInt, sizeof(int), WARN(posting.followupTo),
     XtRImmediate, nullptr},
    {(String) "crossPost", (String) "crossPost", XtRInt, sizeof(int), WARN(posting.crossPost),
     XtRImmediate, nullptr},
};

#undef WARN

// Leaves of the tree: no children and a count of 0, which ends the recursion in DoSubResources.
// The node's name becomes one component of the resource name, as in "warnings.posting.crossPost".
SubResourceNode WarningChildren[] = {
    {"followup", nullptr, 0, FollowupResources, XtNumber(FollowupResources)},
    {"posting", nullptr, 0, PostingResources, XtNumber(PostingResources)},
};

// The root goes through readWarnings rather than DoSubResources, because the children's defaults
// must be filled in between reading this level and reading theirs.
SubResourceNode WarningsNode = {"warnings", WarningChildren, XtNumber(WarningChildren),
                                WarningsResources, XtNumber(WarningsResources)};

// The lower levels default to what the upper level stored.
void setLowerWarningDefaults() {
  // Must run after the upper level has been read and before the children's tables are first used,
  // since the toolkit then converts those tables in place.
  const WarningResources& w = app_resources.warnings;
  // The value itself is stored in the pointer, as XtRImmediate expects. For example,
  // "*warnings.Posting: 7" sets both posting fields to 7 above, so both defaults become 7 here; a
  // further "*warnings.posting.crossPost: 20" then changes crossPost to 20 and leaves followupTo
  // at 7.
  FollowupResources[0].default_addr = (XtPointer)(long)(w.followup.followupTo ? True : False);
  FollowupResources[1].default_addr = (XtPointer)(long)w.followup.crossPost;
  PostingResources[0].default_addr = (XtPointer)(long)w.posting.followupTo;
  PostingResources[1].default_addr = (XtPointer)(long)w.posting.crossPost;
}

// Reads one table for the level `name` below `parent`. The base is the same for all levels, as the
// rows already hold offsets into the whole warnings record, and the name serves as the class too,
// so resource files must spell it in the same case either way.
void readResources(XtResource* table, Cardinal count, const char* name, Widget parent) {
  XtGetSubresources(parent, &app_resources.warnings, (String)name, (String)name, table, count,
                    nullptr, 0);
}

// Reads the upper level, hands its results down as defaults, then reads the lower levels, which
// can override them one by one. The order of these steps is what makes the inheritance work.
void readWarnings() {
  readResources(WarningsNode.resources, WarningsNode.resourceCount, WarningsNode.name, TopLevel);
  setLowerWarningDefaults();
  // This shell is not popped up. It exists so that the resource names of the children get the
  // component "warnings", since the toolkit builds a name from the chain of parent widgets.
  Widget level = XtCreatePopupShell(WarningsNode.name, shellWidgetClass, TopLevel, nullptr, 0);
  for (Cardinal i = 0; i < WarningsNode.childCount; ++i)
    DoSubResources(level, &WarningsNode.children[i]);
  // The values are already in app_resources, so the helper widget is no longer needed.
  XtDestroyWidget(level);
}

// The title's default is computed at run time, so it is put into the table here. This has to
// precede XtGetApplicationResources, after which the names in the table can no longer be compared
// as text. The pointer itself ends up in app_resources.title when the user sets no title, so the
// text must stay valid as long as that field is used.
void setResourceDefaultTitle() {
  for (XtResource& r : Resources)
    if (std::string(r.resource_name) == "title") r.default_addr = (XtPointer)resourcesDefaultTitle();
}

// The directory of the running executable, or "" when it cannot be told.
std::string executableDirectory() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length; an
  // error (-1) or an empty result gives "".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string name(path, static_cast<size_t>(n));
  // For "/usr/bin/zaf" the last slash is at 8 and the result is "/usr/bin". An executable directly
  // in the root directory yields "", which the caller treats like an unknown directory.
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

// Builds the toolkit's search path for the application defaults file, with the nearest places
// first: the build tree, the installation directory, then the system directories. A path already
// in the environment is kept untouched, even an empty one. The result is put into the environment,
// so programs started later inherit it.
void resourcesPointAtAppDefaults() {
  if (getenv("XFILESEARCHPATH")) return;
  std::string path;
  std::string exeDir = executableDirectory();
  // In the build tree the executable is build/src/zaf and the file build/app-defaults/Zaf.
  if (!exeDir.empty() && readable(exeDir + "/../app-defaults/Zaf"))
    path += exeDir + "/../app-defaults/%N%C%S:" + exeDir + "/../app-defaults/%N%S:";
  // The toolkit fills in the templates: %N is the class name, %C the customization, %S the suffix,
  // %T the file type, %L the language and %l its language part. In each pair the form with %C
  // comes first, so a customized file wins over the plain one.
  path += ZAF_APPDEFAULTS_DIR "/%N%C%S:" ZAF_APPDEFAULTS_DIR "/%N%S:";
  // Twelve templates: two roots, three language levels, two file names. They run from
  // "/etc/X11/%L/%T/%N%C%S" to "/usr/share/X11/%T/%N%S", so under each root a file for the user's
  // language is preferred to the general one.
  for (const char* root : {"/etc/X11", "/usr/share/X11"})
    for (const char* level : {"%L/", "%l/", ""})
      for (const char* tail : {"%N%C%S", "%N%S"})
        path += std::string(root) + "/" + level + "%T/" + tail + ":";
  // Each template was added with a colon after it; the last one would leave an empty entry. The
  // path cannot be empty here, because the installation directory is added unconditionally.
  path.pop_back();
  setenv("XFILESEARCHPATH", path.c_str(), 1);
}

// Reads the node's own resources, then those of its children under a temporary shell that carries
// the node's name. It hands no values from a level to the next; a node whose children inherit
// needs its own step in between, as readWarnings has.
void DoSubResources(Widget parent, SubResourceNode* node) {
  readResources(node->resources, node->resourceCount, node->name, parent);
  if (node->childCount == 0) return;
  Widget level = XtCreatePopupShell(node->name, shellWidgetClass, parent, nullptr, 0);
  for (Cardinal i = 0; i < node->childCount; ++i) DoSubResources(level, &node->children[i]);
  XtDestroyWidget(level);
}

namespace {

// The toolkit's own command-line options, which XtOpenApplication takes besides the program's.
XrmOptionDescRec ToolkitOptions[] = {
    {(char*)"+rv", (char*)"*reverseVideo", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"+synchronous", (char*)"*synchronous", XrmoptionNoArg, (XPointer) "off"},
    {(char*)"-background", (char*)"*background", XrmoptionSepArg, nullptr},
    {(char*)"-bd", (char*)"*borderColor", XrmoptionSepArg, nullptr},
    {(char*)"-bg", (char*)"*background", XrmoptionSepArg, nullptr},
    {(char*)"-bordercolor", (char*)"*borderColor", XrmoptionSepArg, nullptr},
    {(char*)"-borderwidth", (char*)".borderWidth", XrmoptionSepArg, nullptr},
    {(char*)"-bw", (char*)".borderWidth", XrmoptionSepArg, nullptr},
    {(char*)"-display", (char*)".display", XrmoptionSepArg, nullptr},
    {(char*)"-fg", (char*)"*foreground", XrmoptionSepArg, nullptr},
    {(char*)"-fn", (char*)"*font", XrmoptionSepArg, nullptr},
    {(char*)"-font", (char*)"*font", XrmoptionSepArg, nullptr},
    {(char*)"-foreground", (char*)"*foreground", XrmoptionSepArg, nullptr},
    {(char*)"-geometry", (char*)".geometry", XrmoptionSepArg, nullptr},
    {(char*)"-iconic", (char*)".iconic", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-name", (char*)".name", XrmoptionSepArg, nullptr},
    {(char*)"-reverse", (char*)"*reverseVideo", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-rv", (char*)"*reverseVideo", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-selectionTimeout", (char*)".selectionTimeout", XrmoptionSepArg, nullptr},
    {(char*)"-synchronous", (char*)"*synchronous", XrmoptionNoArg, (XPointer) "on"},
    {(char*)"-title", (char*)".title", XrmoptionSepArg, nullptr},
    {(char*)"-xnllanguage", (char*)".xnlLanguage", XrmoptionSepArg, nullptr},
    {(char*)"-xrm", nullptr, XrmoptionResArg, nullptr},
    {(char*)"-xtsessionID", (char*)".sessionID", XrmoptionSepArg, nullptr},
};

// Arguments that neither the program nor the toolkit knows get the usage text before any
// display is needed: "zaf -help" answers without an X server.
void usageBeforeDisplay(int argc, char** argv) {
  // Both tables are needed together: with the program's options alone, a valid toolkit option such
  // as -display would be taken for an unknown argument.
  std::vector<XrmOptionDescRec> table(std::begin(Options), std::end(Options));
  table.insert(table.end(), std::begin(ToolkitOptions), std::end(ToolkitOptions));
  // XrmParseCommand removes what it recognizes from the argument list, so it works on a copy of
  // the pointers; XtOpenApplication still needs the full argv later.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int count = argc;
  XrmInitialize();
  // Parsing creates the database when it has a first value to store, so it stays null for a
  // command line without known options. The values are thrown away; this pass is only about what
  // is left over.
  XrmDatabase db = nullptr;
  XrmParseCommand(&db, table.data(), static_cast<int>(table.size()), "zaf", &count, args.data());
  if (db != nullptr) XrmDestroyDatabase(db);
  // The program's name stays in the list, so a count of 1 means that all was understood. "zaf
  // -rescanTime 60" goes from 3 to 1, while "zaf -help" stays at 2 and gets the usage text.
  if (count > 1) usage(count, args.data());
}

}  // namespace

// The toolkit's language procedure: the user's locale for characters (and so the character set
// of the window); numbers, dates and sorting stay as the program always writes them.  A locale
// that the C library or Xlib does not support leaves the program in the "C" locale.
String setLanguage(Display*, String language, XtPointer) {
  // The order matters: XSupportsLocale judges the locale currently set, so it can be asked only
  // after setlocale has succeeded.
  if (setlocale(LC_ALL, language) == nullptr || !XSupportsLocale()) {
    XtWarning("locale not supported; characters are shown as in the \"C\" locale");
    setlocale(LC_ALL, "C");
  }
  // The empty string lets Xlib take the modifiers, such as the input method, from the XMODIFIERS
  // environment variable. They apply to the current locale, so this comes after the locale is
  // settled.
  if (XSetLocaleModifiers("") == nullptr) XtWarning("X locale modifiers not supported");
  // LC_ALL above changed these categories too. Without the reset, a locale with a decimal comma
  // would make the C library write 1.5 as "1,5" and expect that form when reading numbers.
  setlocale(LC_NUMERIC, "C");
  setlocale(LC_TIME, "C");
  setlocale(LC_COLLATE, "C");
  // The toolkit uses the returned name as the language in file searches (%L). The character
  // category is asked for because the categories now differ, and LC_ALL would give a combined
  // description instead of a plain locale name.
  return setlocale(LC_CTYPE, nullptr);
}

namespace {

// The handler that was in place before the filter, to which other warnings are passed on; null
// until installWarningFilter has run.
XtErrorMsgHandler PreviousWarningMsg = nullptr;

// Xt warns once for each font set that has no font for some character set of the locale.  In a
// UTF-8 locale the faces lack the East Asian sets, whose characters the text views draw from
// their fallback fonts: the warning tells the user nothing to act on.  Every other warning goes
// on as before.
void zafXtWarningMsg(String name, String type, String klass, String defaultMessage,
                     String* params, Cardinal* count) {
  // Both the name and the type must match, so a like-named warning from another source still gets
  // through. The null checks come first because strcmp may not be given a null pointer.
  if (name != nullptr && type != nullptr && strcmp(name, "missingCharsetList") == 0 &&
      strcmp(type, "cvtStringToFontSet") == 0)
    return;
  // All arguments go on unchanged, so the earlier handler can look up and format the message as if
  // it had been called directly.
  if (PreviousWarningMsg != nullptr)
    PreviousWarningMsg(name, type, klass, defaultMessage, params, count);
}

// Drops the toolkit's warning that a font set lacks fonts for some character sets of the locale
// (the text views draw those characters from their fallback fonts); other warnings are shown as
// before.  Called once the application context exists, before any widget takes a font set.
void installWarningFilter() {
  // Setting a handler returns the one it replaces. On a second call that would be the filter
  // itself, and saving it would make the filter call itself without end, hence the comparison.
  XtErrorMsgHandler previous = XtAppSetWarningMsgHandler(TopContext, zafXtWarningMsg);
  if (previous != zafXtWarningMsg) PreviousWarningMsg = previous;
}

}  // namespace

// In a UTF-8 locale the window shows UTF-8: the widgets draw with font sets (the international
// resource, unless the user's resources set it) and decoded text is converted to UTF-8.
void settleDisplayCharset(Widget top) {
  // CODESET reflects the character locale chosen in setLanguage, so this must run after
  // XtOpenApplication, which calls that procedure. In other locales nothing is changed.
  if (!screenCodesetIsUtf8(nl_langinfo(CODESET))) return;
  XrmDatabase extra = XrmGetStringDatabase("*international: True\n");
  XrmDatabase db = XtDatabase(XtDisplay(top));
  // False means that entries already in the display's database win, so a user's own
  // "*international: False" stays in force. The merge uses up `extra`, which must not be destroyed
  // or used afterwards.
  XrmCombineDatabase(extra, &db, False);
  mimeSetDisplayCharset("UTF-8");
}

// Brings the program from the raw command line to a top-level shell with all settings read; the
// shell is returned unrealized, so no window appears yet. Both callbacks run once app_resources
// has been filled, takeLock before settle.
Widget Initialize(int argc, char** argv, void (*takeLock)(), void (*settle)(AppResources*)) {
  // Passwords on the command line are cut off before the toolkit copies anything.
  secretTakeCommandLine(argc, argv);
  // Runs on the arguments left after the passwords were cut, and before anything that needs an X
  // server.
  usageBeforeDisplay(argc, argv);
  // Has to be registered before XtOpenApplication, which calls the procedure while opening the
  // display, before it loads the resource files.
  XtSetLanguageProc(nullptr, setLanguage, nullptr);
  TopLevel = XtOpenApplication(&TopContext, "Zaf", Options, XtNumber(Options), &argc, argv,
                               FallbackResources, sessionShellWidgetClass, nullptr, 0);
  // The toolkit has removed the arguments it understood from argv; whatever remains besides the
  // program's name is reported as unknown.
  if (argc > 1) usage(argc, argv);
  installWarningFilter();
  settleDisplayCharset(TopLevel);

  // Must come before the next call, which reads the defaults out of the table and converts it.
  setResourceDefaultTitle();
  XtGetApplicationResources(TopLevel, &app_resources, Resources, XtNumber(Resources), nullptr,
                            0);
  // The string is the resource database's own (writable) copy.
  app_resources.authenticator =
      secretSettleAuthenticator(const_cast<char*>(app_resources.authenticator));
  // Fills app_resources.warnings, which the main table's call leaves to this separate pass.
  readWarnings();

  takeLock();

  // The shell was created before these settings were read, so the names are handed to it now. The
  // input hint tells the window manager that the window wants the keyboard focus.
  XtVaSetValues(TopLevel, XtNinput, True, XtNiconName, app_resources.iconName, XtNtitle,
                app_resources.title, nullptr);

  // Gets the record by address, so it can still adjust the settings before the caller sees them.
  settle(&app_resources);
  return TopLevel;
}
