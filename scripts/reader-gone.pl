# Usage: perl scripts/reader-gone.pl
#
# Ends, with 0, once no one is left to read its standard output: a pipe
# whose reader has gone, or a terminal that has hung up.  On a file, or with
# standard output closed, it waits until it is stopped.  The scripts that
# people run start it beside their work, so that a closed pipe stops them at
# once, even in a long step that prints nothing.
use strict;
use warnings;

# IO::Poll comes with perl, not with perl-base alone; without it, wait.
sleep while !defined fileno(STDOUT) || !eval { require IO::Poll; 1 };
my $poll = IO::Poll->new;
# A pipe's writer is told POLLERR once its last reader closes it, and a
# terminal's POLLHUP when it hangs up.
$poll->mask(\*STDOUT => IO::Poll::POLLERR() | IO::Poll::POLLHUP());
$poll->poll until $poll->events(\*STDOUT);
exit 0;
