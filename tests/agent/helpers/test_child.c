/* A child for the process tests. "ignore-term" ignores SIGTERM before it reports ready; either way
 * it prints "ready" once it is set up and then waits for a signal. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "ignore-term") == 0)
        signal(SIGTERM, SIG_IGN);
    if (write(STDOUT_FILENO, "ready\n", 6) != 6)
        return 2;
    for (;;)
        pause();
}
