// すずり デモ ― 最初に読まれるスクリプト
@@top
\gvar,int,count,total,colour
\gvar,str,greeting
\cal,greeting="ようこそ、すずりの世界へ。"
// 1 から 10 までを足す
\for,count=1,count<=10,count++
\cal,total=total+count
\next
\scp,math
\max,total,50
\len,greeting
// 音楽：16 秒から 4 秒へ戻るループ（ファイルのコメント *looptime,0,4,16）
\scp,snd(0)
\t,_stBGM
\l,"sound\bgm.ogg"
\v,0
\v,255,1500
\p,1
// 黒から背景色へフェードイン
\scp,eff
\bg,$203040
\fdo,0,800
\wait,800
// 声をひとこと（音声の音量グループ）
\scp,snd(1)
\t,_stVOICE
\l,"sound\voice.ogg"
\p,0
\wav,1
\cal,count=0
@@idle
// 背景色を順に切り替え、クロスフェードでつなぐ
\cal,count=count+1
\cal,colour=$FF203040
\if,count%3==1
\cal,colour=$FF304020
\fi
\if,count%3==2
\cal,colour=$FF402030
\fi
\scp,eff
\c
\bg,colour
\fdo,0,1000
\wait,1500
// 三回に一度、白く光らせて効果音を鳴らす
\if,count%3==0
\scp,dsnd(0)
\l,"sound\chime.ogg"
\p,0
\scp,eff
\fdo,2,0,$FFFFFFFF,1
\fdo,2,300,$00FFFFFF,1
\wait,300
\fi
// マウスの位置を読む（ResultInt(0), ResultInt(1)）
\scp,inp
\mp
\jmp,@@idle

// タイトルに戻ったとき（リセット）はここから
@@reset
\go,@@top
