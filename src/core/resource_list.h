// The settings read from X resources, one line each, in the order of the toolkit's resource
// table: the field of AppResources (also the resource's name), the resource class and the
// default.  Whoever includes this file defines the five kinds first and undefines them after:
//   ZAF_STRING(name, class, default)    a string, null when unset
//   ZAF_BOOLEAN(name, class, default)   a Boolean
//   ZAF_INT(name, class, default)       an int
//   ZAF_PIXEL(name, class, xDefault)    a Pixel, converted by the toolkit from `xDefault`; 0
//                                       without the toolkit
//   ZAF_PIXMAP(name, class)             a Pixmap from a bitmap file; 0 (none) by default
// core/resources.h declares the fields and core/resources.cpp sets the defaults from it; the X
// side (ui/resources_x.cpp) builds the resource table from it.
// No include guard: the file is read once for each use.

ZAF_STRING(version, "Version", nullptr)
ZAF_STRING(geometry, "Geometry", nullptr)
ZAF_STRING(iconGeometry, "IconGeometry", nullptr)
ZAF_STRING(iconName, "IconName", "zaf")
ZAF_PIXMAP(iconPixmap, "IconPixmap")  // a Pixmap; 0 is none
ZAF_STRING(busyIconName, "BusyIconName", nullptr)
ZAF_PIXMAP(busyIconPixmap, "BusyIconPixmap")
ZAF_STRING(unreadIconName, "UnreadIconName", nullptr)
ZAF_PIXMAP(unreadIconPixmap, "UnreadIconPixmap")
ZAF_STRING(title, "Title", nullptr)
ZAF_PIXEL(pointerForeground, "PointerForeground", "XtDefaultForeground")  // a Pixel
ZAF_PIXEL(pointerBackground, "PointerBackground", "XtDefaultBackground")
ZAF_STRING(saveDir, "SaveDir", "~/News")
ZAF_STRING(newsrcFile, "NewsrcFile", "~/.newsrc")
ZAF_STRING(saveNewsrcFile, "SaveNewsrcFile", "~/.oldnewsrc")
ZAF_BOOLEAN(cacheActive, "CacheActive", false)
ZAF_STRING(cacheFile, "CacheFile", "~/.zafcache")
ZAF_INT(cacheFilesMaxFiles, "CacheFilesMaxFiles", 50)
ZAF_INT(cacheFilesMaxSize, "CacheFilesMaxSize", 0)
ZAF_STRING(signatureFile, "SignatureFile", "~/.signature")
ZAF_BOOLEAN(signatureNotify, "SignatureNotify", false)
ZAF_BOOLEAN(executableSignatures, "ExecutableSignatures", false)
ZAF_BOOLEAN(localSignatures, "LocalSignatures", false)
ZAF_STRING(nntpPort, "NntpPort", nullptr)
ZAF_STRING(nntpServer, "NntpServer", nullptr)
ZAF_STRING(cmdLineNntpServer, "CmdLineNntpServer", nullptr)
ZAF_INT(topLines, "TopLines", 10)
ZAF_STRING(leaveHeaders, "LeaveHeaders", nullptr)
ZAF_STRING(stripHeaders, "StripHeaders", nullptr)
ZAF_STRING(savePostings, "SavePostings", "~/Articles")
ZAF_STRING(saveSentMail, "SaveSent", nullptr)
ZAF_STRING(saveSentPostings, "SaveSent", nullptr)
ZAF_STRING(deadLetters, "DeadLetters", "~/dead.letter")
ZAF_INT(minLines, "MinLines", 3)
ZAF_INT(maxLines, "MaxLines", -2)
ZAF_INT(defaultLines, "DefaultLines", 3)
ZAF_INT(cancelCount, "CancelCount", 40)
ZAF_STRING(mailer, "Mailer", "/usr/lib/sendmail -oi -t")
ZAF_BOOLEAN(subjectRead, "SubjectRead", false)
ZAF_BOOLEAN(info, "Info", true)
ZAF_STRING(tmpDir, "TmpDir", nullptr)  // after start-up: owned and expanded, or null
ZAF_STRING(confirm, "Confirm", nullptr)
ZAF_BOOLEAN(killFiles, "KillFiles", true)
ZAF_STRING(killFileName, "KillFileName", "KILL")
ZAF_INT(killTimeout, "KillTimeout", 0)
ZAF_STRING(editorCommand, "EditorCommand", nullptr)
ZAF_STRING(includeCommand, "IncludeCommand", nullptr)
ZAF_STRING(saveMode, "SaveMode", "normal,headers,onedir")
ZAF_STRING(organization, "Organization", nullptr)
ZAF_STRING(distribution, "Distribution", nullptr)
ZAF_STRING(replyTo, "ReplyTo", nullptr)
ZAF_BOOLEAN(includeHeader, "IncludeHeader", false)
ZAF_STRING(includePrefix, "IncludePrefix", "|> ")
ZAF_STRING(watchUnread, "WatchUnread", nullptr)
ZAF_BOOLEAN(includeSep, "IncludeSep", true)
ZAF_BOOLEAN(updateNewsrc, "UpdateNewsrc", false)
ZAF_INT(lineLength, "LineLength", 0)
ZAF_INT(breakLength, "BreakLength", 0)
ZAF_INT(rescanTime, "RescanTime", 0)
ZAF_BOOLEAN(pageArticles, "PageArticles", true)
ZAF_STRING(sortedSubjects, "SortedSubjects", nullptr)
ZAF_BOOLEAN(typeAhead, "TypeAhead", true)
ZAF_INT(prefetchMax, "PrefetchMax", 0)
ZAF_STRING(addButtonList, "AddButtonList", nullptr)
ZAF_STRING(ngButtonList, "NgButtonList", nullptr)
ZAF_STRING(allButtonList, "AllButtonList", nullptr)
ZAF_STRING(artButtonList, "ArtButtonList", nullptr)
ZAF_STRING(artSpecButtonList, "ArtSpecButtonList", nullptr)
ZAF_STRING(printCommand, "PrintCommand", "lpr")
ZAF_BOOLEAN(dumpCore, "Debug", false)
ZAF_BOOLEAN(complainAboutBadDates, "Debug", false)
ZAF_STRING(verboseKill, "VerboseKill", "jms")
ZAF_BOOLEAN(cc, "CC", false)
ZAF_BOOLEAN(ccForward, "CC", false)
ZAF_BOOLEAN(authorFullName, "AuthorFullName", true)
ZAF_BOOLEAN(displayLocalTime, "DisplayLocalTime", false)
ZAF_BOOLEAN(displayLineCount, "DisplayLineCount", true)
// The character set of 8-bit article text that declares none and is not valid UTF-8
// ("WINDOWS-1252"); a name iconv does not know is reported and the default taken.
ZAF_STRING(fallbackCharset, "FallbackCharset", "WINDOWS-1252")
ZAF_BOOLEAN(resetSave, "ResetSave", true)
ZAF_STRING(saveString, "SaveString", nullptr)
ZAF_STRING(lockFile, "LockFile", "~/.zaflock")
ZAF_STRING(mhPath, "MhPath", nullptr)
ZAF_INT(onlyShow, "OnlyShow", 0)
ZAF_STRING(ignoreNewsgroups, "IgnoreNewsgroups", nullptr)
ZAF_STRING(validNewsgroups, "ValidNewsgroups", nullptr)
ZAF_STRING(domainName, "DomainName", nullptr)
ZAF_BOOLEAN(authenticateOnConnect, "AuthenticateOnConnect", false)
ZAF_STRING(authenticatorCommand, "AuthenticatorCommand", nullptr)
// after start-up: in secret memory (core/secret.h), or null
ZAF_STRING(authenticator, "Authenticator", nullptr)
ZAF_BOOLEAN(rescanOnEnter, "RescanOnEnter", false)
ZAF_BOOLEAN(stayInArticleMode, "StayInArticleMode", false)
ZAF_BOOLEAN(subjectScrollBack, "SubjectScrollBack", true)
ZAF_BOOLEAN(discardOld, "DiscardOld", false)
ZAF_INT(prefetchMinSpeed, "PrefetchMinSpeed", 3)
// The largest article fetched, in megabytes (0: no limit).
ZAF_INT(articleSizeLimit, "ArticleSizeLimit", 64)
ZAF_BOOLEAN(fullNewsrc, "FullNewsrc", true)
ZAF_BOOLEAN(buttonsOnTop, "ButtonsOnTop", false)
ZAF_STRING(hiddenHost, "HiddenHost", nullptr)
// Where the host's domain is looked for when nothing names it: the system's mail name and the
// resolver's configuration ("/etc/mailname", "/etc/resolv.conf").
ZAF_STRING(mailNameFile, "MailNameFile", "/etc/mailname")
ZAF_STRING(resolverConfigFile, "ResolverConfigFile", "/etc/resolv.conf")
ZAF_BOOLEAN(verifyFrom, "VerifyFrom", true)
// The address check of verifyFrom: a program and its options, split at blanks and run without
// a shell, with "--" and the address added as its last two arguments; status 0 accepts.
ZAF_STRING(verifyFromCommand, "VerifyFromCommand", "/usr/lib/sendmail -bv")
ZAF_STRING(courtesyCopyMessage, "CourtesyCopyMessage", nullptr)
// Most groups accepted in the server's list ("LIST", "NEWGROUPS"); a longer list is absurd and
// refused (2.4).
ZAF_INT(maxGroups, "MaxGroups", 5000000)
// Encryption of the server connection: "off" (unset), "starttls" (required), "optional"
// (STARTTLS when the server offers it), "tls" (TLS from the first byte; also chosen by port
// 563 or an "nntps://" server name) (2.1).
ZAF_STRING(nntpTLS, "NntpTLS", nullptr)
// File or directory of trusted certificates; unset: the system's trust store (2.1).
ZAF_STRING(nntpTLSCA, "NntpTLSCA", nullptr)
// A login may go over a connection without TLS although nntpTLS asks for it ("optional" and a
// server without STARTTLS) (2.1, 2.2).
ZAF_BOOLEAN(nntpClearLogin, "NntpClearLogin", false)
