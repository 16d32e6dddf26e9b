// すずり デモ ― 最初に読まれるスクリプト
@@top
\gvar,int,count,total
\gvar,str,greeting
\cal,greeting="ようこそ、すずりの世界へ。"
// 1 から 10 までを足す
\for,count=1,count<=10,count++
\cal,total=total+count
\next
\scp,math
\max,total,50
\len,greeting
// 半秒待ってから終わる
\wait,500
\cal,count=0
@@idle
\wait,1000
\jmp,@@idle

// タイトルに戻ったとき（リセット）はここから
@@reset
\go,@@top
