#!/usr/bin/perl
# Counts the updates of a `nodesim hammer` run (its report on stdin) that
# the board's files in DIR do not hold: the last counter value the node
# wrote to each record, in USERS and in USERS.INF's StaticRecord, against
# the value in the files. Prints "checked N records, lost U users S static"
# and exits 0 when nothing was lost, 1 otherwise.
use strict;
use warnings;
my $dir = shift or die "usage: lost_updates.pl DIR < nodesim-report\n";
open(my $users, '<', "$dir/USERS") or die "$dir/USERS: $!\n";
open(my $inf, '<', "$dir/USERS.INF") or die "$dir/USERS.INF: $!\n";
binmode $users;
binmode $inf;
read($inf, my $header, 16) == 16 or die "USERS.INF: short header\n";
my $tpaCount = unpack('v', substr($header, 10, 2));
my $recordSize = unpack('V', substr($header, 12, 4));
my $headerSize = 16 + 34 * $tpaCount;
sub at {
    my ($fh, $offset) = @_;
    seek($fh, $offset, 0) or die "seek: $!\n";
    read($fh, my $bytes, 4) == 4 or die "short read at $offset\n";
    return unpack('V', $bytes);
}
my ($checked, $lostUsers, $lostStatic) = (0, 0, 0);
while (<STDIN>) {
    next unless /^record (\d+) count \d+ users (\d+) static (\d+)/;
    my ($n, $u, $s) = ($1, $2, $3);
    ++$checked;
    ++$lostUsers if at($users, ($n - 1) * 400 + 385) != $u;
    ++$lostStatic if at($inf, $headerSize + ($n - 1) * $recordSize + 25) != $s;
}
print "checked $checked records, lost $lostUsers users $lostStatic static\n";
exit(($checked > 0 && $lostUsers == 0 && $lostStatic == 0) ? 0 : 1);
