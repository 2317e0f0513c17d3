#pragma once
// The reports of the floors below the console: the file error report, the
// retry-wait notice and the memory report, shown to the caller and written
// to the caller log, and the user files' reports (host/user_file_reports.h). Start-up installs them; the tools and the tests install
// the same ones.

void InstallSystemReports();
